#pragma once

#include "async/work_queue.hpp"
#include "model/client_message.hpp"

namespace brivol {

// The outgoing queue of requests to the live service.
using OutgoingSender = WorkSender<ClientMessage>;
using OutgoingReceiver = WorkReceiver<ClientMessage>;

}  // namespace brivol
