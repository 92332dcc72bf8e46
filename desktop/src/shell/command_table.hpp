#pragma once

// The rows of the command table: each made from a typed body, reading its arguments and writing
// its result with the JSON layer. Included where a table is listed (see commands.hpp).

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/record.hpp"
#include "shell/command.hpp"

namespace brivol {

// One named argument read by the JSON layer's rules for T; an optional T may be absent. A
// failure is the shell's invalid-args text naming `command`.
template <class T>
Result<T> read_arg(const CommandCall& call, std::string_view command, std::string_view key) {
    auto v = arg_value(call, command, key, json::detail::IsOptional<T>::value);
    if (!v)
        return v.error();
    Result<T> out(boost::system::in_place_value);
    if (!*v)
        return out;
    json::Failure failure;
    if (!json::read(**v, *out, failure))
        return invalid_args(command, key, failure.message);
    return out;
}

template <class T>
Result<T> Invocation::arg(std::string_view key) const {
    return read_arg<T>(call_, label(), key);
}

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

// A row of the command table for one of the program's bodies (see commands.hpp). `body` bounds
// the raw body a page may send it.
template <auto Body>
constexpr CommandEntry command(std::string_view name, BodyLimit body = {}) {
    return {name, CommandOwner::Program, detail::CommandBody<decltype(Body)>::async,
            &detail::run_command<Body>, body};
}

// A row for one of the shell's own bodies, named "plugin:group|command".
template <auto Body>
constexpr CommandEntry shell_command(std::string_view name) {
    return {name,
            CommandOwner::Shell,
            detail::CommandBody<decltype(Body)>::async,
            &detail::run_command<Body>,
            {}};
}

}  // namespace brivol
