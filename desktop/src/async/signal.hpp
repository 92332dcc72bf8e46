#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

#include "platform/asio.hpp"

namespace brivol {

namespace detail {
struct WakeState;
}

// A wake-up for one waiting task: a notice given while nobody waits is kept (one at most) for
// the next wait. Cancellation: the signal never ends a wait by itself. A wait ends by a notice,
// or throws operation_aborted when its own operation is cancelled (a race with `||`), which
// leaves the signal as if nobody had waited. Once the runtime stops, a waiting task is never
// resumed: it is destroyed with the runtime (or with the signal, if that goes first). So an owner
// that goes gives a last notice, and its waiter, finding the owner gone, ends.
class WakeSignal {
public:
    // `executor` is the runtime's: its end destroys the task waiting here.
    explicit WakeSignal(asio::any_io_executor executor);
    // The runtime whose end destroys the waiting task is that task's own.
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Any thread; never blocks, never runs the waiter in place.
    void notify();
    // Returns once a notice is there, taking it. One waiter at a time.
    asio::awaitable<void> wait();
    // Takes a pending notice without waiting; true when there was one.
    bool take();

private:
    std::shared_ptr<detail::WakeState> state_;
};

}  // namespace brivol
