#include "rules/game_commands.hpp"

#include "rules/webhook.hpp"
#include "text.hpp"

namespace brivol {

namespace {

// A viewer's text reduced to letters, digits and "_-.!?,": no blank, slash, selector, quote,
// bracket or line break survives, so it cannot add an argument, a command or a line.
std::string command_safe(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_decode(text, i, code);
        if (length == 0) {
            ++i;
            continue;
        }
        if (is_unicode_letter_or_digit(code) ||
            std::u32string_view(U"_-.!?,").find(code) != std::u32string_view::npos)
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

std::vector<GameCommand> minecraft_commands(std::string_view text,
                                            std::span<const WebhookField> fields) {
    std::vector<GameCommand> commands;
    while (commands.size() < max_minecraft_commands && !text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim_unicode(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '/')
            line.remove_prefix(1);
        commands.push_back(fill_placeholders(line, fields, &command_safe));
    }
    return commands;
}

}  // namespace brivol
