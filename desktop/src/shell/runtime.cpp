/*
 * Starts the threads that run asynchronous work and takes them down in a fixed order. The work
 * guards keep each io_context running while it has nothing to do.
 */
#include "shell/runtime.hpp"

namespace brivol {

Runtime::Runtime(unsigned workers, unsigned fast, unsigned slow_max)
    : session_work_(asio::make_work_guard(session_io_)),
      session_thread_([this] { session_io_.run(); }),
      work_(asio::make_work_guard(io_)),
      fast_(fast),
      slow_(slow_max, std::chrono::seconds(30)) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    stop();
}

asio::any_io_executor Runtime::executor() {
    return io_.get_executor();
}

asio::any_io_executor Runtime::session_executor() {
    return session_io_.get_executor();
}

// The threads that run coroutines are joined before the transfers and pools stop, so no coroutine
// is running there to hand them new jobs.
void Runtime::stop() {
    session_work_.reset();
    session_io_.stop();
    if (session_thread_.joinable())
        session_thread_.join();
    work_.reset();
    io_.stop();
    for (auto& worker : workers_) {
        if (worker.joinable())
            worker.join();
    }
    transfers_.stop();
    fast_.stop();
    fast_.join();
    slow_.stop();
}

}  // namespace brivol
