#pragma once

#include <memory>
#include <string>

#include "json/declare.hpp"
#include "model/client_message.hpp"
#include "platform/http.hpp"
#include "service/sender.hpp"
#include "service/watcher.hpp"
#include "shell/command.hpp"

namespace brivol {

// The service link as commands see it (record "bridge"): the channel secret, a sending end of
// the outgoing queue with the connected flag, the watcher and the service's HTTP client.
struct ServerBridge {
    static constexpr std::string_view record_key = "bridge";  // its key in commands' errors
    std::string secret;
    ServiceSender outgoing;
    std::shared_ptr<WatcherHandle> watcher;
    std::shared_ptr<const HttpClient> http;
};

// Arguments of server_send: the request as JSON text.
struct ServerSendArgs {
    std::string message;
};
BRIVOL_RECORD(ServerSendArgs, Strict, message)

// Commands on the record "bridge"; main thread.
Result<void> server_send(Invocation& invocation, std::shared_ptr<ServerBridge> service,
                         const ServerSendArgs& args);
Result<bool> server_connected(Invocation& invocation, std::shared_ptr<ServerBridge> service);

}  // namespace brivol
