#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "async/pool.hpp"
#include "async/turns.hpp"
#include "platform/http.hpp"

namespace brivol {

// Worker threads for async commands and long-lived tasks, and the places where blocking work
// runs: the fast pool for the short work a live needs (sound-file reads, speech synthesis),
// which nothing slow shares; the slow pool for the rest (downloads, installs, dialogs, the
// updater, key presses, the TikTok and sound-site helpers), a thread of its own per job; and
// the HTTP transfers that wait without a thread (webhooks). The live service's connection has a
// thread of its own that reads its frames, and the routing thread (where frames are handled: see
// FrameRoutes), which also runs the actions they start.
class Runtime {
public:
    explicit Runtime(unsigned workers = 4, unsigned fast = 4, unsigned slow_max = 64);
    ~Runtime();  // stop()
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor();
    // One thread: a task spawned here runs one handler at a time, with no strand.
    asio::any_io_executor session_executor();
    // The routing thread.
    asio::any_io_executor routing_executor();
    asio::thread_pool& fast_pool() { return fast_; }
    ElasticPool& slow_pool() { return slow_; }
    HttpTransfers& http_transfers() { return transfers_; }
    // Forgets what its tasks' ended waits left behind, so that their memory can go back.
    void forget_ended_waits();
    // Any thread; returns at once: the session's, routing, worker and fast-pool threads each
    // give their allocator caches back (release_thread_cache). The transfer threads do so
    // themselves once idle.
    void release_thread_caches();
    // Stops the session's and the routing threads and the workers and joins them, then drops the
    // transfers in flight and the pools' waiting jobs, and joins the pools.
    void stop();

private:
    // Before io_, so that it outlives the tasks that io_'s end destroys.
    asio::io_context session_io_{1};
    TurnExecutor session_turns_{session_io_};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> session_work_;
    std::thread session_thread_;
    asio::io_context routing_io_{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> routing_work_;
    std::thread routing_thread_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
    asio::thread_pool fast_;
    unsigned fast_threads_;
    ElasticPool slow_;
    HttpTransfers transfers_;
};

// Runs `work` once on each of `threads` threads of `executor`, for a thread's own state: each
// run waits for the others to start, so that no thread takes two while another takes none. A
// thread kept busy lets the others go after `patience` (one of them then takes its run).
void run_on_each_thread(const asio::any_io_executor& executor, unsigned threads,
                        std::function<void()> work,
                        std::chrono::milliseconds patience = std::chrono::milliseconds(20));

// A co_spawn completion for a named task: one diagnostic line when the task ended by an exception.
// What a task returns is its own business, left here.
inline auto log_failure(std::string_view task) {
    return [task = std::string(task)](std::exception_ptr failure, auto&&...) {
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task %s failed: %s\n", task.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "task %s failed\n", task.c_str());
        }
    };
}

}  // namespace brivol
