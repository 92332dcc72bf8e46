#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivol {

// Length of the well-formed UTF-8 sequence starting at byte `i`, its code point in `out`; 0
// when the sequence is malformed, overlong, a surrogate or past U+10FFFF.
std::size_t utf8_decode(std::string_view text, std::size_t i, char32_t& out);

// Whether `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// The nearest position at or before `i` that does not fall inside a UTF-8 sequence.
std::size_t utf8_floor(std::string_view text, std::size_t i);

// `text` with each malformed UTF-8 sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

// The bytes of standard Base64 text with its padding; absent when the text is not that.
std::optional<std::string> base64_decode(std::string_view text);
// `bytes` as standard Base64 with its padding, without line breaks.
std::string base64_encode(std::string_view bytes);

// Whether `c` is Unicode white space.
bool is_white_space(char32_t c);

// `text` without Unicode white space at either end; `text` must be UTF-8.
std::string_view trim_unicode(std::string_view text);

// The value of one hexadecimal digit of either case, -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCII letter case; other bytes are left as they are.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string to_ascii_lower(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix);

// Full Unicode case mappings of UTF-8 text in the root locale (ICU: final sigma, "ß" to
// "SS"); malformed bytes are kept as they are.
std::string to_unicode_lower(std::string_view text);
std::string to_unicode_upper(std::string_view text);
// The lower case of `text` in `buffer` when it fits, else in `spill`; no allocation when it fits.
std::string_view unicode_lower_into(std::string_view text, std::span<char> buffer,
                                    std::string& spill);
// The first character replaced by its full upper-case mapping, the rest kept.
std::string capitalized(std::string_view text);

// Whether `code` is a Unicode letter (general category L) or decimal digit (Nd).
bool is_unicode_letter_or_digit(char32_t code);

// `code` as UTF-8, appended to `out`.
void utf8_append(std::string& out, char32_t code);
// The digits of n in groups of three, a no-break space (U+00A0) between groups.
std::string group_digits(std::uint64_t n);
// The digits of |n| grouped as `group_digits` does, "-" first when n < 0.
std::string format_number(std::int64_t n);

// `text` on one line: control characters and backslashes written as escapes.
std::string one_line(std::string_view text);

}  // namespace brivol
