/*
 * Decides where an address asked for by a window's page may go: stay in the window, open in the
 * user's browser, or be dropped. window_verdict picks the rule set from the window's scope, and
 * popup_verdict puts a stricter check on blank pages in front of the sign-in rules. The verdicts
 * rest on origins and schemes cut from the text and lowered to ASCII lower case. The functions
 * keep no state, so the answer depends on the arguments alone.
 */
#include "shell/navigation.hpp"

#include "shell/host.hpp"
#include "text.hpp"

namespace brivol {

namespace {

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the address starts with a scheme ("https:", "data:"); otherwise it names an own file.
bool has_scheme(std::string_view url) {
    // A colon further in does not make a scheme: in "index.html?t=a:b" the text before it holds
    // "?", so the address counts as an own file.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !ascii_letter(url[0]))
        return false;
    for (char c : url.substr(0, colon))
        if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

bool blank_frame(std::string_view uri) {
    return uri == "about:blank" || uri == "about:srcdoc";
}

std::string scheme_of(std::string_view uri) {
    // Without a colon the result is empty, which matches no scheme tested below.
    const auto colon = uri.find(':');
    return to_ascii_lower(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
}

bool for_the_browser(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace

std::string origin_of(std::string_view uri) {
    const auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0)
        return {};
    const auto authority_start = scheme_end + 3;
    const auto authority_end = uri.find_first_of("/?#", authority_start);
    auto authority = uri.substr(authority_start, authority_end == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : authority_end - authority_start);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);  // credentials are not part of an origin
    return to_ascii_lower(uri.substr(0, authority_start)) + to_ascii_lower(authority);
}

std::string window_address(std::string_view url, std::string_view app_origin) {
    if (has_scheme(url))
        return std::string(url);
    // Exactly one slash joins the two for "index.html" and "/index.html" alike, provided
    // app_origin ends without one.
    return std::string(app_origin) + (url.starts_with("/") ? "" : "/") + std::string(url);
}

Navigation navigation_verdict(std::string_view uri, std::string_view allowed_origin) {
    const auto origin = origin_of(uri);
    // This test comes before the scheme test, which would send the window's own https pages to the
    // browser. Two empty origins do not count as a match. The comparison is exact, so
    // allowed_origin must have the lower-case form that origin_of returns.
    if (!origin.empty() && origin == allowed_origin)
        return Navigation::Allow;
    if (blank_frame(uri))
        return Navigation::Allow;
    const auto scheme = scheme_of(uri);
    if (for_the_browser(scheme))
        return Navigation::Opener;
    // A remote page's window whose own page has no origin (data:) keeps its own kind.
    if (allowed_origin.empty() && origin.empty() && scheme == "data")
        return Navigation::Allow;
    return Navigation::Ignore;
}

Navigation sign_in_verdict(std::string_view uri, const std::vector<std::string>& hosts) {
    if (sign_in_allows(uri, hosts) || blank_frame(uri))
        return Navigation::Allow;
    return for_the_browser(scheme_of(uri)) ? Navigation::Opener : Navigation::Ignore;
}

Navigation window_verdict(const NavigationScope& scope, std::string_view uri, bool new_window) {
    if (scope.sign_in)
        return sign_in_verdict(uri, scope.sign_in_hosts);
    const auto verdict = navigation_verdict(uri, scope.allowed_origin);
    // Opener passes through unchanged, so a link that asks for a new window still reaches the
    // browser.
    return new_window && verdict == Navigation::Allow ? Navigation::Ignore : verdict;
}

Navigation popup_verdict(std::string_view uri, const std::vector<std::string>& hosts) {
    // A blank pop-up would show whatever the page writes into it, under the sign-in window's
    // title and icon.
    if (uri.empty() || blank_frame(uri))
        return Navigation::Ignore;
    return sign_in_verdict(uri, hosts);
}

}  // namespace brivol
