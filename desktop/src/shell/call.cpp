/*
 * Carries one page call from its arguments to its answer. A call's payload is searched for named
 * arguments, a name is looked up in a sorted table, and failures become error texts that quote the
 * command and key. Results and errors both leave through one function that lets a single answer
 * reach the sink. Page messages held as texts record whether a text was taken.
 */
#include "shell/call.hpp"

#include <atomic>
#include <stdexcept>

#include "text.hpp"

namespace brivol {

struct Reply::State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

bool Reply::answer(Answer answer) {
    // The exchange picks one winner when threads race, and it comes before the sink, so an answer
    // made from within the sink returns false. A default-made Reply has no state and refuses every
    // answer.
    if (!state_ || state_->answered.exchange(true))
        return false;
    if (state_->sink)
        state_->sink(std::move(answer));
    return true;
}

bool Reply::ok(std::string json_text) {
    return answer(Answer{true, std::move(json_text)});
}

bool Reply::fail(std::string_view message) {
    std::string text;
    json::Writer(text).string(message);
    return answer(Answer{false, std::move(text)});
}

bool Reply::answered() const {
    return state_ && state_->answered.load();
}

std::optional<std::string> RawBody::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equals_ignoring_ascii_case(key, name))
            return value;
    }
    return std::nullopt;
}

// The order here must match the enumerators of PagePart, whose values index the array.
PageTexts::PageTexts(std::optional<std::string> args, std::optional<std::string> body,
                     std::optional<std::string> headers)
    : parts_{std::move(args), std::move(body), std::move(headers)} {}

std::optional<std::size_t> PageTexts::length(PagePart part) const {
    const auto& text = parts_[static_cast<std::size_t>(part)];
    return text ? std::optional<std::size_t>(text->size()) : std::nullopt;
}

std::optional<std::string_view> PageTexts::text(PagePart part) {
    // Set even when the part is absent; asking for a length leaves it alone.
    read_ = true;
    const auto& text = parts_[static_cast<std::size_t>(part)];
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::string echoed_command_name(std::string_view name) {
    if (name.size() <= max_command_name)
        return std::string(name);
    // With a two-byte character at bytes 255 and 256, name[256] is a continuation byte, so the cut
    // moves back to 255 and drops the whole character. The index is in range because the name is
    // longer than the limit.
    std::size_t end = max_command_name;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end)) + "...";
}

Error invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: " + std::string(reason)};
}

std::string_view command_label(std::string_view name) {
    if (!name.starts_with("plugin:"))
        return name;
    // Without a '|', rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    return name.substr(name.rfind('|') + 1);
}

Error invalid_args_object(std::string_view command) {
    return Error{"invalid args for command `" + std::string(command) +
                 "`: the arguments are not a JSON object"};
}

Result<const json::BufferedValue*> arg_value(const CommandCall& call, std::string_view command,
                                             std::string_view key, bool optional) {
    const std::string c(command), k(key);
    const auto* args = std::get_if<json::BufferedValue>(&call.payload);
    // A bytes payload fails even for an optional key.
    if (!args)
        return invalid_args(command, key,
                            "command " + c + " expected a value for key " + k +
                                " but the IPC call used a bytes payload");
    const json::BufferedValue* found = args->find(key);
    if (!found && !optional)
        return invalid_args(command, key, "command " + c + " missing required key " + k);
    return found;
}

void detail::bad_command_table(const char* why) {
    throw std::logic_error(why);
}

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
    // Binary search, so the table must be sorted by name; lower_bound may land on the next greater
    // name, hence the equality test.
    auto it =
        std::lower_bound(table.begin(), table.end(), name,
                         [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

}  // namespace brivol
