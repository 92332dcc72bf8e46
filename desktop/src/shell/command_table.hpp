#pragma once

// The rows of the command table: each made from a typed body, reading its arguments and writing
// its result with the JSON layer. Included where a table is listed (see commands.hpp).

#include <boost/asio/awaitable.hpp>
#include <boost/mp11/algorithm.hpp>

#include <exception>
#include <memory>
#include <optional>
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

template <class T>
struct IsRecordParam : std::false_type {};
template <class T>
struct IsRecordParam<std::shared_ptr<T>> : std::true_type {};

// A body's parameters after the invocation: the shared records it works on, then its arguments
// record, if any.
template <class... P>
struct BodyParams {
    using List = boost::mp11::mp_list<std::remove_cvref_t<P>...>;
    using Records = boost::mp11::mp_copy_if<List, IsRecordParam>;
    using Rest = boost::mp11::mp_remove_if<List, IsRecordParam>;
    static_assert(boost::mp11::mp_size<Rest>::value <= 1, "a body takes one arguments record");
    using Args = boost::mp11::mp_eval_if_c<boost::mp11::mp_empty<Rest>::value, void,
                                           boost::mp11::mp_front, Rest>;
    static_assert(std::is_same_v<List, boost::mp11::mp_append<Records, Rest>>,
                  "a body's arguments record comes after its shared records");
};

// What a body's signature says: sync or async, its records, its arguments record (void: none).
template <class Body>
struct CommandBody;
template <class R, class... P>
struct CommandBody<Result<R> (*)(Invocation&, P...)> : BodyParams<P...> {
    static constexpr bool async = false;
};
template <class R, class... P>
struct CommandBody<asio::awaitable<Result<R>> (*)(Invocation, P...)> : BodyParams<P...> {
    static constexpr bool async = true;
};

// The call's arguments record, as a tuple of none or one.
template <class Args>
auto read_body_args(const Invocation& invocation) {
    if constexpr (std::is_void_v<Args>) {
        return Result<std::tuple<>>(std::tuple<>{});
    } else {
        auto args = read_args<Args>(invocation);
        if (!args)
            return Result<std::tuple<Args>>(args.error());
        return Result<std::tuple<Args>>(std::tuple<Args>(std::move(*args)));
    }
}

// The shared records a body works on, in its parameters' order; the first one not registered
// is the shell's error naming it.
template <class... Records>
Result<std::tuple<Records...>> find_records(const Invocation& invocation,
                                            boost::mp11::mp_list<Records...>) {
    std::tuple<Records...> found;
    if constexpr (sizeof...(Records) > 0) {
        std::optional<Error> missing;
        const auto find = [&](auto& record) {
            using T = typename std::remove_reference_t<decltype(record)>::element_type;
            auto registered = invocation.record<T>();
            if (!registered) {
                missing = registered.error();
                return false;
            }
            record = std::move(*registered);
            return true;
        };
        std::apply([&](auto&... slot) { (find(slot) && ...); }, found);
        if (missing)
            return *missing;
    }
    return found;
}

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
    using Signature = CommandBody<decltype(Body)>;
    Invocation invocation(shell, std::move(call));
    auto args = read_body_args<typename Signature::Args>(invocation);
    if (!args) {
        invocation.reply().fail(args.error().message);
        return;
    }
    auto records = find_records(invocation, typename Signature::Records{});
    if (!records) {
        invocation.reply().fail(records.error().message);
        return;
    }
    std::apply([&](auto&&... params) { run_body<Body>(invocation, std::move(params)...); },
               std::tuple_cat(std::move(*records), std::move(*args)));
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
