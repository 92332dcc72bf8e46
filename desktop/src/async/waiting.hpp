#pragma once

#include <boost/asio/execution_context.hpp>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/asio.hpp"

namespace brivol::detail {

// The state of a channel that a task of a runtime waits on and that is fed from outside it
// (another thread, a reply from afar).
struct Waiting {
    virtual ~Waiting() = default;
    // Under `mutex`: the waiting task's resumption moved out, empty when nobody waits.
    virtual std::function<void()> take_waiter() = 0;
    std::mutex mutex;
};

// The runtime behind `context` destroys the task waiting on `state` when it ends, unresumed,
// as it destroys every other operation in flight: a notice or value that comes later resumes
// nothing, instead of reaching a runtime that is gone.
void end_waiter_with(asio::execution_context& context, std::weak_ptr<Waiting> state);

// Forgets the states of `context`'s tasks that are gone. A state is freed only once nothing
// points at it, the list included: after a storm, those of its thousands of ended waits, spread
// over the pages of the threads that made them, kept those pages from going back.
void forget_ended_waiters(asio::execution_context& context);

}  // namespace brivol::detail
