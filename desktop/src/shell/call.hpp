#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "result.hpp"

namespace brivol {

class Shell;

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

// A part of a page's message.
enum class PagePart : std::uint8_t { Args, Body, Headers };

// A page's message as the web view holds it, read on the main thread while its call is handled.
// The shell asks for lengths first, which copy nothing, and takes the texts of an admitted call
// within its limits only.
class PageMessage {
public:
    virtual ~PageMessage() = default;
    // The part's length as the page counts it (UTF-16 code units: its UTF-8 text is never
    // shorter), or nothing when the page sent no such text. Args: JSON text of the named
    // arguments; Body: Base64 text of a raw body; Headers: JSON text of the body's headers.
    virtual std::optional<std::size_t> length(PagePart part) const = 0;
    // The part's UTF-8 text, valid as long as the message; nothing when absent.
    virtual std::optional<std::string_view> text(PagePart part) = 0;
};

// A page's message held as texts: the headless host's, and tests'.
class PageTexts final : public PageMessage {
public:
    PageTexts(std::optional<std::string> args, std::optional<std::string> body = std::nullopt,
              std::optional<std::string> headers = std::nullopt);
    std::optional<std::size_t> length(PagePart part) const override;
    std::optional<std::string_view> text(PagePart part) override;
    bool read() const { return read_; }  // whether a text was taken

private:
    std::array<std::optional<std::string>, 3> parts_;
    bool read_ = false;
};

// The longest command name read from a page; a longer one matches no command and is echoed cut
// to this many bytes.
inline constexpr std::size_t max_command_name = 256;
// A page's command name as the shell echoes it: whole up to max_command_name bytes, else cut
// there (never inside a UTF-8 sequence) and followed by "...".
std::string echoed_command_name(std::string_view name);

// The largest JSON texts of a page's message (its named arguments and a body's headers).
inline constexpr std::size_t max_page_message = 16 * 1024 * 1024;

// The largest raw body a command takes, decoded, and its answer to a longer one.
struct BodyLimit {
    std::uint64_t max = max_page_message;
    std::string_view refusal;  // the command's own text; empty: the shell's
};
// For a command that takes a body of any size the page can send.
inline constexpr BodyLimit any_body{UINT64_MAX, {}};

// The shell's invalid-args text for one argument of `command`.
Error invalid_args(std::string_view command, std::string_view key, std::string_view reason);
// A command's name in argument errors: a shell command's without "plugin:group|".
std::string_view command_label(std::string_view name);
// The shell's text for named arguments that are not a JSON object.
Error invalid_args_object(std::string_view command);
// The value under `key` of a call's named arguments (nullptr when absent and `optional`), or
// the shell's text for a missing key or a bytes payload.
Result<const json::BufferedValue*> arg_value(const CommandCall& call, std::string_view command,
                                             std::string_view key, bool optional);

// Who offers a command: the permission check grants the shell's ("plugin:group|command") per
// window, the program's to its own pages in any window.
enum class CommandOwner : std::uint8_t { Program, Shell };

// One row of the command table. `run` is made from a typed body (see shell/command.hpp): on
// the main thread it reads the arguments and answers the call once, at once (sync) or from
// its task on the runtime (async).
struct CommandEntry {
    std::string_view name;
    CommandOwner owner = CommandOwner::Program;
    bool async = false;
    void (*run)(Shell& shell, CommandCall& call) = nullptr;
    BodyLimit body;
};

namespace detail {
// Not constexpr: reaching it while a table is built at compile time fails the build.
[[noreturn]] void bad_command_table(const char* why);
}  // namespace detail

// The rows sorted by name for lookup. In a constant expression a repeated name, or a name that
// does not match its owner (the shell's start with "plugin:", the program's do not), fails the
// build.
template <std::size_t N>
constexpr std::array<CommandEntry, N> make_command_table(const CommandEntry (&rows)[N]) {
    std::array<CommandEntry, N> table{};
    std::copy(rows, rows + N, table.begin());
    std::sort(table.begin(), table.end(),
              [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0 && table[i - 1].name == table[i].name)
            detail::bad_command_table("a command name is listed twice");
        if (table[i].name.starts_with("plugin:") != (table[i].owner == CommandOwner::Shell))
            detail::bad_command_table("only the shell's commands are named plugin:group|command");
    }
    return table;
}

// The row named exactly `name` in a table made by make_command_table, or nullptr.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

}  // namespace brivol
