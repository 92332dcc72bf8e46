#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "service/outgoing.hpp"

namespace brivol {

// A sending end of the outgoing queue that sends only while the service is connected: the
// commands' and the actions engine's way to the live service. Copies share the queue and flag.
struct ServiceSender {
    OutgoingSender queue;
    std::shared_ptr<const std::atomic<bool>> connected;  // set by the connection task alone

    // Any thread; never waits. False, the message dropped, while the service is not connected
    // or once the queue's receiving end is gone.
    bool send(ClientMessage message) const {
        return connected && connected->load() && queue.send(std::move(message));
    }
};

}  // namespace brivol
