#include "text.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include "numbers.hpp"

namespace brivol {
namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::size_t utf8_decode(std::string_view text, std::size_t i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!is_continuation(text[i + k]))
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    out = value;
    return length;
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Eight ASCII bytes at a time: the payloads checked are mostly ASCII, and megabytes.
        std::uint64_t eight = 0;
        if (text.size() - i >= 8 &&
            (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        char32_t c;
        const std::size_t n = utf8_decode(text, i, c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::size_t utf8_floor(std::string_view text, std::size_t i) {
    while (i > 0 && i < text.size() && is_continuation(text[i])) --i;
    return i;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c;
        const std::size_t n = utf8_decode(text, begin, c);
        if (n == 0 || !is_white_space(c))
            break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start])) --start;
        char32_t c;
        const std::size_t n = utf8_decode(text, start, c);
        if (n == 0 || start + n != end || !is_white_space(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

std::string group_digits(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += "\u00A0";
        out += digits[i];
    }
    return out;
}

std::string format_number(std::int64_t n) {
    return (n < 0 ? "-" : "") + group_digits(magnitude(n));
}

bool is_unicode_letter_or_digit(char32_t code) {
    return (U_GET_GC_MASK(static_cast<UChar32>(code)) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0;
}

void utf8_append(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

namespace {

// The root locale's case mappings; ICU's maps are safe to share between threads once open.
const UCaseMap* root_case_map() {
    static const UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", 0, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    return map;
}

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// One well-formed run of UTF-8 mapped into `out`; the run is kept when ICU fails.
void map_run(CaseMapping mapping, std::string_view run, std::string& out) {
    const UCaseMap* map = root_case_map();
    const std::size_t at = out.size();
    std::size_t room = run.size() + run.size() / 2 + 8;
    for (int attempt = 0; map && attempt < 2; ++attempt) {
        out.resize(at + room);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = mapping(map, out.data() + at, static_cast<int32_t>(room), run.data(),
                                  static_cast<int32_t>(run.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            room = static_cast<std::size_t>(n);
            continue;
        }
        if (U_FAILURE(status))
            break;
        out.resize(at + static_cast<std::size_t>(n));
        return;
    }
    out.resize(at);
    out.append(run);
}

// Maps every well-formed run of `text`; malformed bytes are kept as they are.
std::string map_case(CaseMapping mapping, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const std::size_t n = utf8_decode(text, i, c);
        if (n != 0) {
            i += n;
            continue;
        }
        map_run(mapping, text.substr(run, i - run), out);
        out += text[i++];
        run = i;
    }
    map_run(mapping, text.substr(run), out);
    return out;
}

}  // namespace

std::string to_unicode_lower(std::string_view text) {
    return map_case(&ucasemap_utf8ToLower, text);
}

std::string to_unicode_upper(std::string_view text) {
    return map_case(&ucasemap_utf8ToUpper, text);
}

std::string_view unicode_lower_into(std::string_view text, std::span<char> buffer,
                                    std::string& spill) {
    const UCaseMap* map = root_case_map();
    if (map && is_utf8(text)) {
        UErrorCode status = U_ZERO_ERROR;  // a full buffer only warns: no terminator is needed
        const int32_t n =
            ucasemap_utf8ToLower(map, buffer.data(), static_cast<int32_t>(buffer.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
        if (U_SUCCESS(status))
            return std::string_view(buffer.data(), static_cast<std::size_t>(n));
    }
    spill = to_unicode_lower(text);
    return spill;
}

std::string capitalized(std::string_view text) {
    char32_t c;
    const std::size_t n = text.empty() ? 0 : utf8_decode(text, 0, c);
    if (n == 0)
        return std::string(text);
    return to_unicode_upper(text.substr(0, n)) + std::string(text.substr(n));
}

std::string to_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (const auto n = utf8_decode(text, i, c)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += alphabet[group >> 18];
        out += alphabet[group >> 12 & 63];
        out += alphabet[group >> 6 & 63];
        out += alphabet[group & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t group = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0u);
        out += alphabet[group >> 18];
        out += alphabet[group >> 12 & 63];
        out += rest == 2 ? alphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Each character's six bits, or 64 for a character outside the alphabet; page bodies of
    // hundreds of MiB go through here.
    static constexpr auto values = [] {
        std::array<std::uint8_t, 256> table{};
        table.fill(64);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
        return table;
    }();
    const auto value = [](char c) { return values[static_cast<unsigned char>(c)]; };
    std::size_t pad = 0;
    if (!text.empty()) {
        pad = (text.back() == '=') + (text[text.size() - 2] == '=');
        if (pad == 1 && text[text.size() - 2] == '=')
            return std::nullopt;  // "x=y=" and the like
    }
    std::string out(text.size() / 4 * 3 - pad, '\0');
    char* to = out.data();
    const std::size_t whole = pad ? text.size() - 4 : text.size();
    for (std::size_t i = 0; i < whole; i += 4) {
        const std::uint32_t a = value(text[i]), b = value(text[i + 1]), c = value(text[i + 2]),
                            d = value(text[i + 3]);
        if ((a | b | c | d) & 64)
            return std::nullopt;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        *to++ = static_cast<char>(group >> 16);
        *to++ = static_cast<char>(group >> 8 & 0xFF);
        *to++ = static_cast<char>(group & 0xFF);
    }
    if (pad) {
        const std::size_t i = whole;
        const std::uint32_t a = value(text[i]), b = value(text[i + 1]),
                            c = pad == 1 ? value(text[i + 2]) : 0;
        if ((a | b | c) & 64)
            return std::nullopt;
        const std::uint32_t group = a << 18 | b << 12 | c << 6;
        *to++ = static_cast<char>(group >> 16);
        if (pad == 1)
            *to++ = static_cast<char>(group >> 8 & 0xFF);
    }
    return out;
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace brivol
