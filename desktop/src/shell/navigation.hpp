#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brivol {

// The origin ("scheme://host[:port]") of an address; empty when it has none.
std::string origin_of(std::string_view uri);

// The address a window of the program loads for `url`: an address with a scheme as it stands,
// a file of the program's ("index.html", "/licences") under `app_origin`.
std::string window_address(std::string_view url, std::string_view app_origin);

// What a window does with a navigation.
enum class Navigation { Allow, Opener, Ignore };

// The verdict on a navigation to `uri` in a window that keeps to `allowed_origin` (the app's
// origin for the program's windows, the page's own for a remote page's window): that origin and
// empty frames stay; http, https, mailto and tel go to the user's browser; the rest is ignored.
Navigation navigation_verdict(std::string_view uri, std::string_view allowed_origin);
// The verdict in a sign-in window: https pages of its hosts and blank frames stay; other http,
// https, mailto and tel addresses go to the user's browser; the rest is ignored.
Navigation sign_in_verdict(std::string_view uri, const std::vector<std::string>& hosts);

// The addresses that one window's pages keep to.
struct NavigationScope {
    std::string allowed_origin;  // of a window that is not a sign-in window
    bool sign_in = false;
    std::vector<std::string> sign_in_hosts;  // of a sign-in window
};

// The verdict on a navigation in a window under `scope`; `new_window` when the page asks for it
// in a window of its own. The program's pages open no window; a sign-in page's pop-ups are asked
// for apart (popup_verdict), so that they stay in its private session.
Navigation window_verdict(const NavigationScope& scope, std::string_view uri, bool new_window);

// The verdict on a sign-in page's request for a pop-up showing `uri`: as a navigation in the
// window, but a blank page (`uri` empty, "about:blank" or "about:srcdoc") is refused.
Navigation popup_verdict(std::string_view uri, const std::vector<std::string>& hosts);

}  // namespace brivol
