#pragma once

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/call.hpp"
#include "shell/core.hpp"

namespace brivol {

// One matched call as a command body sees it: the shell, the calling window, the arguments and
// the records.
class Invocation {
public:
    Invocation(Shell& shell, CommandCall call) : shell_(&shell), call_(std::move(call)) {}

    Shell& shell() const { return *shell_; }
    const std::string& name() const { return call_.name; }
    const std::string& window() const { return call_.window; }  // label of the calling window
    Reply& reply() { return call_.reply; }

    // The command's name in argument errors: a shell command's without "plugin:group|".
    std::string_view label() const;
    // The argument under `key`, read by the JSON layer's rules for T; an optional T may be
    // absent. A failure is the shell's invalid-args text.
    template <class T>
    Result<T> arg(std::string_view key) const {
        return read_arg<T>(call_, label(), key);
    }
    // The raw byte body, or nullptr when the call carried named arguments.
    const RawBody* body() const { return std::get_if<RawBody>(&call_.payload); }

    // A shared record by type; `key` names it in the error when it is not registered.
    template <class T>
    Result<std::shared_ptr<T>> record(std::string_view key) const {
        if (auto found = shell_->state<T>())
            return found;
        return missing_record(key);
    }

private:
    Error missing_record(std::string_view key) const;

    Shell* shell_;
    CommandCall call_;
};

// A call's named arguments read into `Args`, a record: each member from the argument under its
// key, in declaration order; the first failure is the shell's invalid-args text.
template <class Args>
Result<Args> read_args(const Invocation& invocation) {
    Result<Args> args(boost::system::in_place_value);
    std::apply(
        [&](const auto&... field) {
            const auto read = [&](const auto& f) {
                using T = typename std::remove_cvref_t<decltype(f)>::value_type;
                auto value = invocation.arg<T>(f.key);
                if (!value) {
                    args = value.error();
                    return false;
                }
                (*args).*f.member = std::move(*value);
                return true;
            };
            (read(field) && ...);
        },
        json::Record<Args>::fields);
    return args;
}

namespace detail {

// What a body's signature says: sync or async, its arguments record (void: none) and its value.
template <class Body>
struct CommandBody;
template <class R>
struct CommandBody<Result<R> (*)(Invocation&)> {
    static constexpr bool async = false;
    using Args = void;
};
template <class R, class A>
struct CommandBody<Result<R> (*)(Invocation&, const A&)> {
    static constexpr bool async = false;
    using Args = A;
};
template <class R>
struct CommandBody<asio::awaitable<Result<R>> (*)(Invocation)> {
    static constexpr bool async = true;
    using Args = void;
};
template <class R, class A>
struct CommandBody<asio::awaitable<Result<R>> (*)(Invocation, A)> {
    static constexpr bool async = true;
    using Args = A;
};

// A body's result as the page gets it: null for void, else its value written by the JSON layer.
template <class R>
void answer(Reply& reply, const Result<R>& result) {
    if (!result)
        reply.fail(result.error().message);
    else if constexpr (std::is_void_v<R>)
        reply.ok("null");
    else
        reply.ok(json::to_json(*result));
}

// Starts an async body's task on the runtime.
void spawn_command(Shell& shell, std::string name, asio::awaitable<void> task);

template <auto Body, class... Args>
asio::awaitable<void> run_async(Invocation invocation, Args... args) {
    Reply reply = invocation.reply();
    try {
        answer(reply, co_await Body(std::move(invocation), std::move(args)...));
    } catch (const std::exception& e) {
        reply.fail(e.what());
    }
}

template <auto Body, class... Args>
void run_body(Invocation& invocation, Args&&... args) {
    if constexpr (CommandBody<decltype(Body)>::async) {
        Shell& shell = invocation.shell();
        std::string name = invocation.name();
        spawn_command(shell, std::move(name),
                      run_async<Body>(std::move(invocation), std::forward<Args>(args)...));
    } else {
        try {
            answer(invocation.reply(), Body(invocation, args...));
        } catch (const std::exception& e) {
            invocation.reply().fail(e.what());
        }
    }
}

template <auto Body>
void run_command(Shell& shell, CommandCall& call) {
    using Args = typename CommandBody<decltype(Body)>::Args;
    Invocation invocation(shell, std::move(call));
    if constexpr (std::is_void_v<Args>) {
        run_body<Body>(invocation);
    } else {
        auto args = read_args<Args>(invocation);
        if (!args)
            invocation.reply().fail(args.error().message);
        else
            run_body<Body>(invocation, std::move(*args));
    }
}

}  // namespace detail

// A row of the command table for one of the program's bodies (see commands.hpp).
template <auto Body>
constexpr CommandEntry command(std::string_view name) {
    return {name, CommandOwner::Program, detail::CommandBody<decltype(Body)>::async,
            &detail::run_command<Body>};
}

// A row for one of the shell's own bodies, named "plugin:group|command".
template <auto Body>
constexpr CommandEntry shell_command(std::string_view name) {
    return {name, CommandOwner::Shell, detail::CommandBody<decltype(Body)>::async,
            &detail::run_command<Body>};
}

}  // namespace brivol
