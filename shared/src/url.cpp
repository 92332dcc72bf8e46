#include "url.hpp"

namespace brivol {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The characters with a meaning of their own in a URL, all allowed in one as they are.
constexpr std::string_view url_delimiters = ":/?#[]@!$&'()*+,;=";
constexpr auto npos = std::string_view::npos;

// Writes "%XX" at `to`; answers the end.
char* put_escape(char* to, unsigned char c) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    to[0] = '%';
    to[1] = hex_digits[c >> 4];
    to[2] = hex_digits[c & 15];
    return to + 3;
}

void append_escape(std::string& out, unsigned char c) {
    char escape[3];
    put_escape(escape, c);
    out.append(escape, sizeof escape);
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text) {
    // Written through a pointer into room for the longest result: a storm's webhooks encode
    // every field of every event.
    const std::size_t start = out.size();
    out.resize(start + 3 * text.size());
    char* to = out.data() + start;
    for (const unsigned char c : text) {
        if (is_unreserved(c))
            *to++ = static_cast<char>(c);
        else
            to = put_escape(to, c);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

std::string percent_encode_value(std::string_view text) {
    std::string out;
    append_percent_encoded(out, text);
    return out;
}

std::string sendable_url(std::string_view address) {
    // The authority stays as written: a host is never percent-encoded (libcurl turns an
    // international name into its ASCII form itself).
    std::size_t start = 0;
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos)
        start = address.find_first_of("/?#", scheme + 3);
    if (start == std::string_view::npos)
        return std::string(address);
    std::string out(address.substr(0, start));
    out.reserve(address.size());
    for (std::size_t i = start; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        const bool escape =
            c == '%' && i + 2 < address.size() && is_hex(address[i + 1]) && is_hex(address[i + 2]);
        if (escape || is_unreserved(c) || url_delimiters.find(static_cast<char>(c)) != npos)
            out += static_cast<char>(c);
        else
            append_escape(out, c);
    }
    return out;
}

}  // namespace brivol
