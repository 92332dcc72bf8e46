/*
 * Parses a server frame's text into a ServerMessage, or returns the failure.
 */
#include "model/server_message.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(ServerMessage)

Result<ServerMessage> ServerMessage_from_json(std::string_view text) {
    return json::from_json<ServerMessage>(text);
}

}  // namespace brivol
