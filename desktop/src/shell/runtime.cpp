#include "shell/runtime.hpp"

namespace brivol {

Runtime::Runtime(unsigned workers, unsigned fast, unsigned slow_max)
    : work_(asio::make_work_guard(io_)), fast_(fast), slow_(slow_max, std::chrono::seconds(30)) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
    stop();
}

asio::any_io_executor Runtime::executor() {
    return io_.get_executor();
}

void Runtime::stop() {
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
