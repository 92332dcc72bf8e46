#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"
#include "result.hpp"

namespace brivol {

// What a page receives for one command call: the JSON text of a result or of an error value.
struct Answer {
    bool ok = false;
    std::string json;
    bool operator==(const Answer&) const = default;
};

// One-shot answer channel to the calling page; copies share the one answer.
class Reply {
public:
    // Any thread; the sink forwards the answer to the page (the host marshals it to its loop).
    using Sink = std::function<void(Answer)>;
    Reply() = default;
    explicit Reply(Sink sink);
    // Each returns false (and does nothing) when the call was answered already.
    bool ok(std::string json_text);
    bool fail(std::string_view message);  // the message travels as a JSON string
    bool answer(Answer answer);
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A raw byte body with the request's headers, for commands that take a file's bytes.
struct RawBody {
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> headers;
    // Case-insensitive header lookup.
    std::optional<std::string> header(std::string_view name) const;
};

// One call of a page, as the host hands it to the dispatcher.
struct CommandCall {
    std::string window;  // label of the calling window
    std::string origin;  // origin of the calling page; app_origin for the program's own pages
    std::string name;
    std::variant<json::BufferedValue, RawBody>
        payload;  // a JSON object of named arguments, or bytes
    Reply reply;
};

// The shell's invalid-args text for one argument of `command`.
Error invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// The value under `key` of a call's named arguments (nullptr when absent and `optional`), or
// the shell's text for a missing key or a bytes payload.
Result<const json::BufferedValue*> arg_value(const CommandCall& call, std::string_view command,
                                             std::string_view key, bool optional);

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

}  // namespace brivol
