#include "async/runtime.hpp"

#include <pthread.h>

#include <boost/asio/post.hpp>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "async/waiting.hpp"
#include "platform/memory.hpp"

namespace brivol {
namespace {

// glibc grows a thread's own malloc arena a page at a time, a system call each: a storm's queue
// grows it by tens of MiB on the routing thread while frames wait. Grown once here, it keeps
// its reach; the memory goes back at once (a freed arena top is only advised away) and later
// growth costs page faults alone.
void grow_thread_arena() {
    constexpr std::size_t piece = 96 * 1024;  // under the mmap threshold: taken from the arena
    constexpr std::size_t pieces = 48 * 1024 * 1024 / piece;
    std::vector<void*> taken;
    taken.reserve(pieces);
    for (std::size_t i = 0; i < pieces; ++i) taken.push_back(std::malloc(piece));
    // In the order taken: the pieces merge as they go, and the arena's top is trimmed once, not
    // at every free.
    for (void* p : taken) std::free(p);
}

}  // namespace

Runtime::Runtime(unsigned workers, unsigned fast, unsigned slow_max)
    : session_work_(asio::make_work_guard(session_io_)),
      session_thread_([this] {
          pthread_setname_np(pthread_self(), "service");
          session_io_.run();
      }),
      routing_work_(asio::make_work_guard(routing_io_)),
      routing_thread_([this] {
          pthread_setname_np(pthread_self(), "routes");
          if (allocator_grows_by_page())
              grow_thread_arena();
          routing_io_.run();
      }),
      work_(asio::make_work_guard(io_)),
      fast_(fast),
      fast_threads_(fast),
      slow_(slow_max, std::chrono::seconds(30)) {
    for (unsigned i = 0; i < workers; ++i)
        workers_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "tasks");  // apart from the main loop in a profile
            io_.run();
        });
}

Runtime::~Runtime() {
    stop();
}

asio::any_io_executor Runtime::executor() {
    return io_.get_executor();
}

asio::any_io_executor Runtime::session_executor() {
    return session_turns_;
}

asio::any_io_executor Runtime::routing_executor() {
    return routing_io_.get_executor();
}

void Runtime::forget_ended_waits() {
    for (asio::io_context* context : {&session_io_, &routing_io_, &io_})
        detail::forget_ended_waiters(*context);
}

void Runtime::release_thread_caches() {
    asio::post(session_io_, release_thread_cache);
    asio::post(routing_io_, release_thread_cache);
    run_on_each_thread(io_.get_executor(), static_cast<unsigned>(workers_.size()),
                       release_thread_cache);
    run_on_each_thread(fast_.get_executor(), fast_threads_, release_thread_cache);
}

void run_on_each_thread(const asio::any_io_executor& executor, unsigned threads,
                        std::function<void()> work, std::chrono::milliseconds patience) {
    struct Meeting {
        std::mutex mutex;
        std::condition_variable all_in;
        unsigned arrived = 0;
    };
    auto meeting = std::make_shared<Meeting>();
    for (unsigned i = 0; i < threads; ++i)
        asio::post(executor, [meeting, threads, work, patience] {
            work();
            std::unique_lock lock(meeting->mutex);
            if (++meeting->arrived >= threads)
                meeting->all_in.notify_all();
            else
                meeting->all_in.wait_for(lock, patience,
                                         [&] { return meeting->arrived >= threads; });
        });
}

void Runtime::stop() {
    session_work_.reset();
    session_io_.stop();
    if (session_thread_.joinable())
        session_thread_.join();
    routing_work_.reset();
    routing_io_.stop();
    if (routing_thread_.joinable())
        routing_thread_.join();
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
