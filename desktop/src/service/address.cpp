#include "service/address.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

#include "text.hpp"

namespace brivol {
namespace {

// Dotted decimal: four numbers 0-255, at most three digits, no leading zero but a lone "0".
std::optional<std::array<int, 4>> parse_ipv4(std::string_view host) {
    std::array<int, 4> parts{};
    std::size_t i = 0;
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (i >= host.size() || host[i] != '.')
                return std::nullopt;
            ++i;
        }
        const std::size_t start = i;
        int value = 0;
        // The three-digit cap holds value to 999 at most, so it cannot overflow. A fourth digit
        // stays unread and fails the dot test of the next round or the end test after the loop.
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && i - start < 3) {
            value = value * 10 + (host[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        // Refuses an empty part ("10..0.1") and a leading zero: some address readers take "010" as
        // octal 8, which would be a different host from the one judged here.
        if (digits == 0 || value > 255 || (digits > 1 && host[start] == '0'))
            return std::nullopt;
        parts[static_cast<std::size_t>(n)] = value;
    }
    if (i != host.size())
        return std::nullopt;
    return parts;
}

// Standard IPv6 text: groups of 1-4 hex digits, one "::" at most, an optional dotted IPv4 tail.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text) {
    // Groups before "::" collect in head and those after it in tail, because the width of the gap
    // is known only at the end. "fe80::1" gives head {fe80} and tail {1}, joined below as fe80,
    // six zeros, 1.
    std::array<std::uint16_t, 8> head{};
    std::array<std::uint16_t, 8> tail{};
    std::size_t heads = 0;
    std::size_t tails = 0;
    bool compressed = false;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        compressed = true;
        i = 2;
        if (i == text.size())
            return std::array<std::uint16_t, 8>{};
    }
    for (;;) {
        auto& groups = compressed ? tail : head;
        auto& count = compressed ? tails : heads;
        if (heads + tails >= 8)
            return std::nullopt;
        // A dotted IPv4 tail takes the last two groups.
        const std::size_t dot = text.find('.', i);
        const std::size_t colon = text.find(':', i);
        if (dot != std::string_view::npos && (colon == std::string_view::npos || dot < colon)) {
            auto v4 = parse_ipv4(text.substr(i));
            if (!v4 || heads + tails + 2 > 8)
                return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
            groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
            i = text.size();
            break;
        }
        std::size_t digits = 0;
        unsigned value = 0;
        while (i < text.size() && hex_digit_value(text[i]) >= 0 && digits < 4) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(text[i]));
            ++i;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
        groups[count++] = static_cast<std::uint16_t>(value);
        if (i == text.size())
            break;
        if (text[i] != ':')
            return std::nullopt;
        ++i;
        // "1::" may end here with an empty tail, while "1:" is refused because a single colon must
        // lead to another group.
        if (i < text.size() && text[i] == ':') {
            if (compressed)
                return std::nullopt;
            compressed = true;
            ++i;
            if (i == text.size())
                break;
        } else if (i == text.size()) {
            return std::nullopt;
        }
    }
    // "::" has to stand for at least one zero group, so at most seven may be written beside it;
    // without it all eight are required.
    if (compressed ? heads + tails >= 8 : heads != 8)
        return std::nullopt;
    std::array<std::uint16_t, 8> out{};
    for (std::size_t k = 0; k < heads; ++k) out[k] = head[k];
    for (std::size_t k = 0; k < tails; ++k) out[8 - tails + k] = tail[k];
    return out;
}

bool allowed_ipv4(const std::array<int, 4>& a) {
    return a[0] == 10 || a[0] == 127 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
           (a[0] == 192 && a[1] == 168);
}

bool host_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

constexpr std::array<std::uint16_t, 8> ipv6_loopback{0, 0, 0, 0, 0, 0, 0, 1};

// What follows "ws://" up to the first "/": "?" and "#" do not end it.
std::string_view ws_authority(std::string_view url) {
    const auto rest = url.substr(5);
    return rest.substr(0, rest.find('/'));
}

// The host that the check judges: in brackets up to the first "]" or the end, else up to the
// first ":".
std::string_view judged_host(std::string_view authority) {
    if (authority.starts_with('[')) {
        const auto inner = authority.substr(1);
        return inner.substr(0, inner.find(']'));
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

std::optional<ServiceAddress> parse_service_address(std::string_view url) {
    ServiceAddress out;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        out.tls = true;
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        rest = url.substr(5);
    } else {
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::string_view target = slash == std::string_view::npos ? "/" : rest.substr(slash);
    target = target.substr(0, target.find('#'));
    std::string_view host;
    std::string_view after;
    const bool bracketed = authority.starts_with('[');
    if (bracketed) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        after = authority.substr(close + 1);
        if (!parse_ipv6(host))
            return std::nullopt;
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        after = colon == std::string_view::npos ? "" : authority.substr(colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), host_name_char))
            return std::nullopt;
    }
    std::string_view port;
    if (!after.empty()) {
        if (after.front() != ':')
            return std::nullopt;
        port = after.substr(1);
        unsigned value = 0;
        for (const char c : port) {
            // Testing after each digit keeps value from wrapping, however long the port text is. A
            // bare ":" leaves the port empty, and the scheme's default replaces it below.
            if (c < '0' || c > '9' || (value = value * 10 + unsigned(c - '0')) > 65535)
                return std::nullopt;
        }
    }
    out.host = std::string(host);
    out.port = port.empty() ? (out.tls ? "443" : "80") : std::string(port);
    out.authority = std::string(authority);
    out.target = std::string(target);
    return out;
}

std::string service_url() {
    if (const char* value = std::getenv("BRIVOL_BACKEND_URL")) {
        const std::string_view text(value);
        // Trimming only tests for blankness; the text is returned with its surrounding spaces, and
        // a leading space then fails the scheme tests.
        if (is_utf8(text) && !trim_unicode(text).empty())
            return std::string(text);
    }
    return std::string(builtin_service_url);
}

bool is_allowed_service_url(std::string_view url) {
    if (url.starts_with("wss://"))
        return true;
    if (!url.starts_with("ws://"))
        return false;
    const auto authority = ws_authority(url);
    // Readers that take user information for what it is would reach the host after the "@".
    if (authority.find('@') != std::string_view::npos)
        return false;
    const auto host = judged_host(authority);
    if (host.size() == 9 && equals_ignoring_ascii_case(host, "localhost"))
        return true;
    if (const auto v4 = parse_ipv4(host))
        return allowed_ipv4(*v4);
    const auto v6 = parse_ipv6(host);
    // Comparing groups accepts "0:0:0:0:0:0:0:1" as well as "::1".
    return v6 && *v6 == ipv6_loopback;
}

std::optional<ServiceAddress> allowed_service_address(std::string_view url) {
    if (!is_allowed_service_url(url))
        return std::nullopt;
    auto parsed = parse_service_address(url);
    if (!parsed || (!parsed->tls && parsed->host != judged_host(ws_authority(url))))
        return std::nullopt;
    return parsed;
}

std::string printable_url(std::string_view url) {
    std::string_view scheme;
    std::string_view rest = url;
    if (const auto colon = url.find("://"); colon != std::string_view::npos) {
        scheme = url.substr(0, colon + 3);
        rest = url.substr(colon + 3);
    }
    const std::size_t end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    return one_line(std::string(scheme) + std::string(rest));
}

}  // namespace brivol
