#pragma once

// An executor for a one-thread io_context whose reading loop mostly finds its next message
// already received: such an operation completes through a post, and every post waits for the
// io_context's next turn, each of which first polls the sockets (a system call). Here what a
// handler posts runs in the same turn, after it; a turn ends after `turn_limit` handlers so that
// sockets, timers and other work keep theirs.

#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

#include "platform/asio.hpp"

namespace brivol {

class TurnExecutor {
public:
    static constexpr std::size_t turn_limit = 64;

    explicit TurnExecutor(asio::io_context& context) : turns_(std::make_shared<Turns>(context)) {}

    template <class F>
    void execute(F f) const {
        const auto inner = turns_->context.get_executor();
        if (!never_ && inner.running_in_this_thread()) {
            f();
        } else if (current_turn() == turns_.get()) {
            turns_->waiting.push_back(std::make_unique<JobOf<F>>(std::move(f)));
        } else {
            asio::post(inner,
                       [turns = turns_, f = std::move(f)]() mutable { run_turn(turns, &f); });
        }
    }

    TurnExecutor require(asio::execution::blocking_t::never_t) const {
        auto copy = *this;
        copy.never_ = true;
        return copy;
    }
    TurnExecutor require(asio::execution::blocking_t::possibly_t) const {
        auto copy = *this;
        copy.never_ = false;
        return copy;
    }
    asio::execution::blocking_t query(asio::execution::blocking_t) const noexcept {
        return never_ ? asio::execution::blocking_t(asio::execution::blocking.never)
                      : asio::execution::blocking_t(asio::execution::blocking.possibly);
    }
    asio::io_context& query(asio::execution::context_t) const noexcept { return turns_->context; }
    friend bool operator==(const TurnExecutor& a, const TurnExecutor& b) noexcept {
        return a.turns_ == b.turns_ && a.never_ == b.never_;
    }
    friend bool operator!=(const TurnExecutor& a, const TurnExecutor& b) noexcept {
        return !(a == b);
    }

private:
    struct Job {
        virtual ~Job() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct JobOf final : Job {
        explicit JobOf(F&& g) : f(std::move(g)) {}
        void run() override { f(); }
        F f;
    };
    // What waits for its place in the current turn; the io_context's thread alone touches it.
    struct Turns {
        explicit Turns(asio::io_context& c) : context(c) {}
        asio::io_context& context;
        std::deque<std::unique_ptr<Job>> waiting;
    };

    static const Turns*& current_turn() {
        thread_local const Turns* turn = nullptr;
        return turn;
    }

    struct Enter {
        const Turns* outer;
        explicit Enter(const Turns* turn) : outer(current_turn()) { current_turn() = turn; }
        ~Enter() { current_turn() = outer; }
        Enter(const Enter&) = delete;
        Enter& operator=(const Enter&) = delete;
    };

    template <class F>
    static void run_turn(const std::shared_ptr<Turns>& turns, F* first) {
        Enter enter(turns.get());
        (*first)();
        run_waiting(turns, 1);
    }
    // What waits, up to the limit; the rest gets a turn of its own.
    static void run_waiting(const std::shared_ptr<Turns>& turns, std::size_t ran) {
        auto& waiting = turns->waiting;
        while (!waiting.empty()) {
            if (ran++ == turn_limit || turns->context.stopped()) {
                asio::post(turns->context, [turns] {
                    Enter enter(turns.get());
                    run_waiting(turns, 0);
                });
                return;
            }
            const auto job = std::move(waiting.front());
            waiting.pop_front();
            job->run();
        }
    }

    // Small enough for an any_io_executor to hold in place: copying one costs no allocation.
    std::shared_ptr<Turns> turns_;
    bool never_ = false;
};
static_assert(sizeof(TurnExecutor) <= 3 * sizeof(void*));

}  // namespace brivol
