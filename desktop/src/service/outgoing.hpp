#pragma once

#include "async/channel.hpp"
#include "model/client_message.hpp"

namespace brivol {

// The outgoing queue of requests to the live service.
using OutgoingSender = QueueSender<ClientMessage>;
using OutgoingReceiver = QueueReceiver<ClientMessage>;

}  // namespace brivol
