/*
 * Reads a Welcome from JSON, either from raw text or from a value already buffered by another
 * read.
 */
#include "model/server_message.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(Welcome)

Result<Welcome> Welcome_from_json(std::string_view text) {
    return json::from_json<Welcome>(text);
}

Result<Welcome> Welcome_from_content(const json::BufferedValue& value) {
    return json::from_buffered<Welcome>(value);
}

}  // namespace brivol
