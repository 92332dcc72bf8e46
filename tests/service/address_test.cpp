#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "service/address.hpp"
#include "service/api.hpp"
#include "text.hpp"

using namespace brivol;

namespace {

// A host as a comparison sees it: an IPv6 address in its shortest form, a name lower-cased.
std::string canonical_host(std::string_view host) {
    in6_addr v6{};
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, std::string(host).c_str(), &v6) == 1 &&
        inet_ntop(AF_INET6, &v6, text, sizeof text))
        return text;
    return to_ascii_lower(host);
}

// Where libcurl sends a request for `url`: its host (canonical, without brackets) and port.
std::optional<std::pair<std::string, std::string>> curl_destination(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
        curl_free(host);
        return std::nullopt;
    }
    std::string_view name(host);
    if (name.starts_with('[') && name.ends_with(']'))
        name = name.substr(1, name.size() - 2);
    std::pair<std::string, std::string> out{canonical_host(name), port};
    curl_free(host);
    curl_free(port);
    return out;
}

// The check's verdict, the host and port that a connection dials and the address of an export
// request agree: an address the dialler cannot read is allowed yet dials nothing and sends no
// request, and no request goes anywhere but the host that the check judged.
TEST(ServiceAddress, VerdictDialledHostAndHttpBaseAgree) {
    struct Case {
        const char* url;
        bool allowed;
        const char* host;  // dialled; nullptr: nothing is
        const char* port;
        const char* export_url;  // nullptr: the export commands answer the unreachable text
    };
    const Case cases[] = {
        // Any "wss://" address, the rest unexamined.
        {"wss://api.brivol.live/ws", true, "api.brivol.live", "443",
         "https://api.brivol.live/account/export"},
        {"wss://203.0.113.5/ws", true, "203.0.113.5", "443", "https://203.0.113.5/account/export"},
        {"wss://h.test:8443/ws", true, "h.test", "8443", "https://h.test:8443/account/export"},
        {"wss://[2001:db8::1]:443/ws", true, "2001:db8::1", "443",
         "https://[2001:db8::1]:443/account/export"},
        {"wss://host?x", true, nullptr, nullptr, nullptr},
        {"wss://host:99999/ws", true, nullptr, nullptr, nullptr},
        {"wss://[127.0.0.1]/ws", true, nullptr, nullptr, nullptr},
        {"wss://", true, nullptr, nullptr, nullptr},
        {"wss:///ws", true, nullptr, nullptr, nullptr},
        {"wss://api.brivol.live%2eevil.example/ws", true, nullptr, nullptr, nullptr},
        {"wss://api.brivol.live#.evil.example/ws", true, nullptr, nullptr, nullptr},
        {"WSS://api.brivol.live/ws", false, nullptr, nullptr, nullptr},
        {" wss://api.brivol.live/ws", false, nullptr, nullptr, nullptr},
        // "ws://" to localhost.
        {"ws://localhost/ws", true, "localhost", "80", "http://localhost/account/export"},
        {"ws://LOCALHOST:8080/ws", true, "LOCALHOST", "8080",
         "http://LOCALHOST:8080/account/export"},
        {"ws://LocalHost", true, "LocalHost", "80", "http://LocalHost/account/export"},
        {"ws://localhost.example/ws", false, nullptr, nullptr, nullptr},
        {"ws://localhostx/ws", false, nullptr, nullptr, nullptr},
        // To loopback and private IPv4 networks.
        {"ws://10.0.0.1/ws", true, "10.0.0.1", "80", "http://10.0.0.1/account/export"},
        {"ws://127.0.0.2:9000/ws", true, "127.0.0.2", "9000",
         "http://127.0.0.2:9000/account/export"},
        {"ws://127.0.0.1", true, "127.0.0.1", "80", "http://127.0.0.1/account/export"},
        {"ws://172.16.0.1/ws", true, "172.16.0.1", "80", "http://172.16.0.1/account/export"},
        {"ws://172.31.255.255/ws", true, "172.31.255.255", "80",
         "http://172.31.255.255/account/export"},
        {"ws://192.168.1.10/ws", true, "192.168.1.10", "80", "http://192.168.1.10/account/export"},
        {"ws://172.15.0.1/ws", false, nullptr, nullptr, nullptr},
        {"ws://172.32.0.1/ws", false, nullptr, nullptr, nullptr},
        {"ws://192.169.0.1/ws", false, nullptr, nullptr, nullptr},
        {"ws://169.254.1.1/ws", false, nullptr, nullptr, nullptr},
        {"ws://203.0.113.5/ws", false, nullptr, nullptr, nullptr},
        {"ws://0.0.0.0/ws", false, nullptr, nullptr, nullptr},
        {"ws://010.0.0.1/ws", false, nullptr, nullptr, nullptr},
        {"ws://127.0.0.1.5/ws", false, nullptr, nullptr, nullptr},
        {"ws://2130706433/ws", false, nullptr, nullptr, nullptr},
        {"ws://%31%32%37.0.0.1/ws", false, nullptr, nullptr, nullptr},
        {"ws://127.0.0.1?x=1", false, nullptr, nullptr, nullptr},
        {"ws://127.0.0.1\\203.0.113.7/ws", false, nullptr, nullptr, nullptr},
        // The IPv6 loopback; the host in brackets runs to "]" or to the end.
        {"ws://[::1]:8080/ws", true, "::1", "8080", "http://[::1]:8080/account/export"},
        {"ws://[0:0:0:0:0:0:0:1]/ws", true, "0:0:0:0:0:0:0:1", "80",
         "http://[0:0:0:0:0:0:0:1]/account/export"},
        {"ws://[::0001]/ws", true, "::0001", "80", "http://[::0001]/account/export"},
        {"ws://[::1", true, nullptr, nullptr, nullptr},
        {"ws://[::1]x/ws", true, nullptr, nullptr, nullptr},
        {"ws://[127.0.0.1]/ws", true, nullptr, nullptr, nullptr},
        {"ws://[localhost]/ws", true, nullptr, nullptr, nullptr},
        {"ws://[::2]/ws", false, nullptr, nullptr, nullptr},
        {"ws://[::ffff:127.0.0.1]/ws", false, nullptr, nullptr, nullptr},
        {"ws://[::FFFF:7F00:1]/ws", false, nullptr, nullptr, nullptr},
        {"ws://[fe80::1]/ws", false, nullptr, nullptr, nullptr},
        {"ws://[::1%25lo]/ws", false, nullptr, nullptr, nullptr},
        {"ws://::1/ws", false, nullptr, nullptr, nullptr},
        {"ws://[]/ws", false, nullptr, nullptr, nullptr},
        // Ports: the host before them is judged, the dialler reads them.
        {"ws://127.0.0.1:65535/ws", true, "127.0.0.1", "65535",
         "http://127.0.0.1:65535/account/export"},
        {"ws://127.0.0.1:/ws", true, "127.0.0.1", "80", "http://127.0.0.1:/account/export"},
        {"ws://127.0.0.1:65536/ws", true, nullptr, nullptr, nullptr},
        {"ws://127.0.0.1:80:90/ws", true, nullptr, nullptr, nullptr},
        {"ws://127.0.0.1:8o/ws", true, nullptr, nullptr, nullptr},
        {"ws://127.0.0.1:-1/ws", true, nullptr, nullptr, nullptr},
        // After the first "/" the same characters belong to the path.
        {"ws://127.0.0.1/ws@203.0.113.7", true, "127.0.0.1", "80",
         "http://127.0.0.1/ws@203.0.113.7/account/export"},
        {"ws://127.0.0.1/ws#@203.0.113.7", true, "127.0.0.1", "80",
         "http://127.0.0.1/account/export"},
        {"ws://127.0.0.1/ws?next=//203.0.113.7", true, "127.0.0.1", "80",
         "http://127.0.0.1/ws?next=//203.0.113.7/account/export"},
        // No host, another scheme.
        {"ws://", false, nullptr, nullptr, nullptr},
        {"ws://:80/ws", false, nullptr, nullptr, nullptr},
        {"ws:/", false, nullptr, nullptr, nullptr},
        {"http://127.0.0.1/ws", false, nullptr, nullptr, nullptr},
        {"Ws://127.0.0.1/ws", false, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_service_url(c.url), c.allowed);
        const auto dialled = allowed_service_address(c.url);
        EXPECT_EQ(dialled.has_value(), c.host != nullptr);
        const auto request = service_request_url(c.url, "/account/export");
        EXPECT_EQ(request, c.export_url ? std::optional<std::string>(c.export_url) : std::nullopt);
        if (!dialled || !c.host)
            continue;
        EXPECT_EQ(dialled->host, c.host);
        EXPECT_EQ(dialled->port, c.port);
        ASSERT_TRUE(request);
        EXPECT_EQ(curl_destination(*request),
                  (std::pair<std::string, std::string>{canonical_host(c.host), c.port}));
    }
}

// User information in a "ws://" authority would name another host to a reader that takes it
// for what it is: such addresses are refused, wherever the "@" stands. A "wss://" one is
// allowed, but the dialler reads no user information: it dials nothing.
TEST(ServiceAddress, UserInformationReachesNoHost) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"ws://user@127.0.0.1/ws", false},
        {"ws://127.0.0.1:80@203.0.113.7/ws", false},
        {"ws://localhost@203.0.113.7/ws", false},
        {"ws://[::1]@203.0.113.7/ws", false},
        {"ws://[::1]:80@203.0.113.7/ws", false},
        {"ws://localhost#@203.0.113.7/ws", false},
        {"ws://localhost:80#@203.0.113.7/ws", false},
        {"ws://localhost:80?@203.0.113.7/ws", false},
        {"ws://127.0.0.1:80\\@203.0.113.7/ws", false},
        {"ws://127.0.0.1%2f@203.0.113.7/ws", false},
        {"wss://user:pw@api.brivol.live/ws", true},
        {"wss://api.brivol.live@203.0.113.7/ws", true},
        {"wss://api.brivol.live:443@203.0.113.7/ws", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_service_url(c.url), c.allowed);
        EXPECT_FALSE(allowed_service_address(c.url));
        EXPECT_FALSE(service_request_url(c.url, "/account/export"));
    }
}

TEST(ServiceAddress, FromTheEnvironment) {
    struct EnvCase {
        const char* value;  // nullptr: unset
        std::string expected;
    };
    const EnvCase cases[] = {
        {nullptr, "wss://api.brivol.live/ws"},
        {"", "wss://api.brivol.live/ws"},
        {"   ", "wss://api.brivol.live/ws"},
        {"\xE2\x80\x83", "wss://api.brivol.live/ws"},  // an em space alone
        {"\xFF\xFEws://127.0.0.1/ws", "wss://api.brivol.live/ws"},
        {" wss://example.test/ws", " wss://example.test/ws"},
        {"ws://127.0.0.1:9/ws ", "ws://127.0.0.1:9/ws "},
    };
    const std::string before =
        std::getenv("BRIVOL_BACKEND_URL") ? std::getenv("BRIVOL_BACKEND_URL") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("BRIVOL_BACKEND_URL", c.value, 1);
        else
            ::unsetenv("BRIVOL_BACKEND_URL");
        EXPECT_EQ(service_url(), c.expected);
    }
    ::setenv("BRIVOL_BACKEND_URL", before.c_str(), 1);
    EXPECT_EQ(builtin_service_url.size(), 24u);
}

TEST(ServiceAddress, DiagnosticsStayOnOneLine) {
    EXPECT_EQ(printable_url("wss://user:pw@example.test:443/ws?a=1"),
              "wss://example.test:443/ws?a=1");
    EXPECT_EQ(printable_url("ws://127.0.0.1/ws@x"), "ws://127.0.0.1/ws@x");
    EXPECT_EQ(printable_url("ws://a\nb/ws"), "ws://a\\nb/ws");
    EXPECT_EQ(one_line("bad\r\nthing\x01\\"), "bad\\r\\nthing\\x01\\\\");
}

TEST(ServiceAddress, PartsOfAConnection) {
    struct PartsCase {
        const char* url;
        bool tls;
        const char* host;
        const char* port;
        const char* authority;
        const char* target;
    };
    const PartsCase cases[] = {
        {"wss://api.brivol.live/ws", true, "api.brivol.live", "443", "api.brivol.live", "/ws"},
        {"ws://127.0.0.1:8080/ws?x=1", false, "127.0.0.1", "8080", "127.0.0.1:8080", "/ws?x=1"},
        {"ws://localhost", false, "localhost", "80", "localhost", "/"},
        {"ws://[::1]:9/ws", false, "::1", "9", "[::1]:9", "/ws"},
        {"wss://h.test/ws#f", true, "h.test", "443", "h.test", "/ws"},
        {"ws://203.0.113.5:81/", false, "203.0.113.5", "81", "203.0.113.5:81", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto parts = parse_service_address(c.url);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->tls, c.tls);
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->authority, c.authority);
        EXPECT_EQ(parts->target, c.target);
    }
    for (const char* bad :
         {"ws://", "ws://[::1", "ws://h:x/ws", "http://h/ws", "wss://u:p@h.test/ws"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_service_address(bad));
    }
}

}  // namespace
