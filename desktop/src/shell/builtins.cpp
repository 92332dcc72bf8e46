#include "shell/builtins.hpp"

#include "json/record.hpp"
#include "permissions.hpp"
#include "text.hpp"

namespace brivol {

BRIVOL_COMPILE(OpenUrlArgs, RevealItemArgs)

namespace {

// Characters that cut an address short on its way to the launcher, or show the user another
// address than the one opened: controls, the line and paragraph separators, the bidirectional
// controls and the byte-order mark.
bool hidden_character(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// Whether every character of `url` is well-formed UTF-8 and none is hidden.
bool plain_characters(std::string_view url) {
    for (std::size_t i = 0; i < url.size();) {
        char32_t c = 0;
        const std::size_t length = utf8_decode(url, i, c);
        if (length == 0 || hidden_character(c))
            return false;
        i += length;
    }
    return true;
}

// A space or a no-break space in the authority of a "scheme://" address: browsers end the
// host there, or take it for another one.
bool spaced_host(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return false;
    const auto rest = url.substr(scheme_end + 3);
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    return authority.find(' ') != std::string_view::npos ||
           authority.find("\u00a0") != std::string_view::npos;
}

}  // namespace

Result<void> opener_check_url(std::string_view url) {
    if (!opener_url_allowed(url) || !plain_characters(url) || spaced_host(url))
        return Error{"Not allowed to open url " + std::string(url)};
    return {};
}

Result<void> opener_open_url(Invocation& invocation, const OpenUrlArgs& args) {
    if (auto allowed = opener_check_url(args.url); !allowed)
        return allowed;
    return invocation.shell().host().open_url(args.url);
}

Result<void> opener_reveal_item_in_dir(Invocation& invocation, const RevealItemArgs& args) {
    return invocation.shell().host().reveal_item(args.path);
}

Result<void> window_start_dragging(Invocation& invocation) {
    return invocation.shell().host().start_dragging(invocation.window());
}

Result<void> event_listen(Invocation&) {
    return {};
}

}  // namespace brivol
