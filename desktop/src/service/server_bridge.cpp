/*
 * Commands that queue one request for the live service and tell whether the link to it is up.
 */
#include "service/server_bridge.hpp"

#include "json/record.hpp"

namespace brivol {

BRIVOL_COMPILE(ServerSendArgs)

namespace {

constexpr std::string_view unreachable =
    "Le serveur Brivol est injoignable. L'application réessaie toute seule, patiente un instant.";

}  // namespace

Result<void> server_send(Invocation&, std::shared_ptr<ServerBridge> service,
                         const ServerSendArgs& args) {
    auto message = ClientMessage_from_json(args.message);
    if (!message)
        return Error{"Message invalide : " + message.error().message};
    // False covers both a link that is down and a queue whose receiver is gone; the user gets one
    // text for both.
    if (!service->outgoing.send(std::move(*message)))
        return Error{std::string(unreachable)};
    return {};
}

Result<bool> server_connected(Invocation&, std::shared_ptr<ServerBridge> service) {
    return service->outgoing.connected->load();
}

}  // namespace brivol
