// The navigation policy of the program's windows, without a display.

#include "shell/navigation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using brivol::Navigation;
using brivol::NavigationScope;

TEST(Navigation, OriginOfAPageAddress) {
    struct Case {
        std::string_view uri, origin;
    };
    const Case cases[] = {
        {"brivol://localhost/index.html", "brivol://localhost"},
        {"brivol://localhost", "brivol://localhost"},
        {"BRIVOL://LocalHost/licences", "brivol://localhost"},
        {"brivol://localhost.example.com/", "brivol://localhost.example.com"},
        {"brivol://localhost:8080/", "brivol://localhost:8080"},
        {"https://www.tiktok.com/login?lang=fr#top", "https://www.tiktok.com"},
        {"https://user:secret@example.com:8443/a", "https://example.com:8443"},
        {"about:blank", ""},
        {"", ""},
        {"://localhost/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(brivol::origin_of(c.uri), c.origin);
    }
}

TEST(Navigation, NavigationPolicy) {
    const std::string app = "brivol://localhost";
    struct Case {
        std::string_view uri, allowed;
        Navigation verdict;
    };
    const Case cases[] = {
        {"brivol://localhost/index.html", app, Navigation::Allow},
        {"BRIVOL://LOCALHOST/licences", app, Navigation::Allow},
        {"about:blank", app, Navigation::Allow},
        {"https://evil.example/", app, Navigation::Opener},
        {"http://127.0.0.1:8000/x", app, Navigation::Opener},
        {"mailto:a@b.fr", app, Navigation::Opener},
        {"tel:+33100000000", app, Navigation::Opener},
        {"data:text/html,<script>1</script>", app, Navigation::Ignore},
        {"file:///etc/passwd", app, Navigation::Ignore},
        {"javascript:alert(1)", app, Navigation::Ignore},
        {"brivol://localhost.evil/", app, Navigation::Ignore},
        {"ftp://example.com/", app, Navigation::Ignore},
        {"https://www.tiktok.com/login", "https://www.tiktok.com", Navigation::Allow},
        {"brivol://localhost/index.html", "https://www.tiktok.com", Navigation::Ignore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(brivol::navigation_verdict(c.uri, c.allowed), c.verdict);
    }
}

TEST(Navigation, AddressOfAWindow) {
    const std::string app = "brivol://localhost";
    struct Case {
        std::string_view url, address;
    };
    const Case cases[] = {
        {"index.html", "brivol://localhost/index.html"},
        {"/licences", "brivol://localhost/licences"},
        {"", "brivol://localhost/"},
        {"https://www.tiktok.com/", "https://www.tiktok.com/"},
        {"data:text/html,x", "data:text/html,x"},
        {"web+app.1-x:y", "web+app.1-x:y"},
        {"1http://x/", "brivol://localhost/1http://x/"},
        {"a b:c", "brivol://localhost/a b:c"},
        {":x", "brivol://localhost/:x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(brivol::window_address(c.url, app), c.address);
    }
}

// Pages of the program and remote pages open no window; a sign-in page keeps to its hosts
// whether or not it asks for a window.
TEST(Navigation, NewWindows) {
    const std::vector<std::string> hosts = {"tiktok.com"};
    const NavigationScope app{"brivol://localhost", false, {}};
    const NavigationScope remote{"https://example.com", false, {}};
    const NavigationScope sign_in{"", true, hosts};
    struct Case {
        const NavigationScope& scope;
        std::string_view uri;
        bool new_window;
        Navigation verdict;
    };
    const Case cases[] = {
        {app, "brivol://localhost/index.html", false, Navigation::Allow},
        {app, "brivol://localhost/index.html", true, Navigation::Ignore},
        {app, "about:blank", true, Navigation::Ignore},
        {app, "https://example.com/", true, Navigation::Opener},
        {remote, "https://example.com/next", true, Navigation::Ignore},
        {remote, "https://example.com/next", false, Navigation::Allow},
        {sign_in, "https://www.tiktok.com/login", false, Navigation::Allow},
        {sign_in, "https://www.tiktok.com/login", true, Navigation::Allow},
        {sign_in, "http://www.tiktok.com/login", false, Navigation::Opener},
        {sign_in, "https://tiktok.com.evil.example/", true, Navigation::Opener},
        {sign_in, "brivol://localhost/index.html", false, Navigation::Ignore},
        {sign_in, "about:srcdoc", false, Navigation::Allow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uri << (c.new_window ? " in a new window" : ""));
        EXPECT_EQ(brivol::window_verdict(c.scope, c.uri, c.new_window), c.verdict);
    }
}

TEST(Navigation, SignInPopUpsKeepToItsHosts) {
    const std::vector<std::string> hosts = {"tiktok.com"};
    struct Popup {
        std::string_view uri;
        Navigation verdict;
    };
    const Popup popups[] = {
        {"", Navigation::Ignore},
        {"about:blank", Navigation::Ignore},
        {"about:srcdoc", Navigation::Ignore},
        {"https://accounts.tiktok.com/x", Navigation::Allow},
        {"https://user@www.tiktok.com/", Navigation::Opener},
        {"mailto:a@b.fr", Navigation::Opener},
        {"javascript:alert(1)", Navigation::Ignore},
    };
    for (const auto& p : popups) {
        SCOPED_TRACE(p.uri);
        EXPECT_EQ(brivol::popup_verdict(p.uri, hosts), p.verdict);
    }
}

}  // namespace
