#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "service/address.hpp"

using namespace brivol;

namespace {

// One reading serves the check and the connection: a refused address dials nothing, an allowed
// one dials exactly the host and port the check judged.
TEST(ServiceAddress, VerdictAndDialledHostAgree) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: refused
        const char* port;
    };
    const Case cases[] = {
        {"wss://api.brivol.live/ws", "api.brivol.live", "443"},
        {"wss://203.0.113.5/ws", "203.0.113.5", "443"},
        {"wss://h.test:8443/ws", "h.test", "8443"},
        {"WSS://api.brivol.live/ws", nullptr, nullptr},
        {" wss://api.brivol.live/ws", nullptr, nullptr},
        {"ws://localhost/ws", "localhost", "80"},
        {"ws://LOCALHOST:8080/ws", "LOCALHOST", "8080"},
        {"ws://LocalHost", "LocalHost", "80"},
        {"ws://localhost.example/ws", nullptr, nullptr},
        {"ws://localhostx/ws", nullptr, nullptr},
        {"ws://10.0.0.1/ws", "10.0.0.1", "80"},
        {"ws://127.0.0.2:9000/ws", "127.0.0.2", "9000"},
        {"ws://127.0.0.1", "127.0.0.1", "80"},
        {"ws://172.16.0.1/ws", "172.16.0.1", "80"},
        {"ws://172.31.255.255/ws", "172.31.255.255", "80"},
        {"ws://192.168.1.10/ws", "192.168.1.10", "80"},
        {"ws://172.15.0.1/ws", nullptr, nullptr},
        {"ws://172.32.0.1/ws", nullptr, nullptr},
        {"ws://192.169.0.1/ws", nullptr, nullptr},
        {"ws://169.254.1.1/ws", nullptr, nullptr},
        {"ws://203.0.113.5/ws", nullptr, nullptr},
        {"ws://0.0.0.0/ws", nullptr, nullptr},
        {"ws://010.0.0.1/ws", nullptr, nullptr},
        {"ws://127.0.0.1.5/ws", nullptr, nullptr},
        {"ws://2130706433/ws", nullptr, nullptr},
        // IPv6 literals, in brackets only.
        {"ws://[::1]:8080/ws", "::1", "8080"},
        {"ws://[0:0:0:0:0:0:0:1]/ws", "0:0:0:0:0:0:0:1", "80"},
        {"ws://[::0001]/ws", "::0001", "80"},
        {"ws://[::2]/ws", nullptr, nullptr},
        {"ws://[::ffff:127.0.0.1]/ws", nullptr, nullptr},
        {"ws://[::FFFF:7F00:1]/ws", nullptr, nullptr},
        {"ws://[fe80::1]/ws", nullptr, nullptr},
        {"ws://[127.0.0.1]/ws", nullptr, nullptr},
        {"ws://::1/ws", nullptr, nullptr},
        {"ws://[::1", nullptr, nullptr},
        {"ws://[::1]x/ws", nullptr, nullptr},
        {"wss://[2001:db8::1]:443/ws", "2001:db8::1", "443"},
        // User information, wherever it stands in the authority.
        {"ws://user@127.0.0.1/ws", nullptr, nullptr},
        {"ws://127.0.0.1:80@203.0.113.7/ws", nullptr, nullptr},
        {"ws://localhost@203.0.113.7/ws", nullptr, nullptr},
        {"ws://[::1]@203.0.113.7/ws", nullptr, nullptr},
        {"ws://[::1]:80@203.0.113.7/ws", nullptr, nullptr},
        {"wss://user:pw@api.brivol.live/ws", nullptr, nullptr},
        // Backslashes, fragments, queries and percent-escapes before the path.
        {"ws://127.0.0.1:80\\@203.0.113.7/ws", nullptr, nullptr},
        {"ws://127.0.0.1\\203.0.113.7/ws", nullptr, nullptr},
        {"ws://localhost#@203.0.113.7/ws", nullptr, nullptr},
        {"ws://localhost:80#@203.0.113.7/ws", nullptr, nullptr},
        {"ws://127.0.0.1?x=1", nullptr, nullptr},
        {"ws://localhost:80?@203.0.113.7/ws", nullptr, nullptr},
        {"ws://127.0.0.1%2f@203.0.113.7/ws", nullptr, nullptr},
        {"ws://%31%32%37.0.0.1/ws", nullptr, nullptr},
        {"ws://[::1%25lo]/ws", nullptr, nullptr},
        {"wss://api.brivol.live%2eevil.example/ws", nullptr, nullptr},
        {"wss://api.brivol.live#.evil.example/ws", nullptr, nullptr},
        // After the first "/" the same characters belong to the path.
        {"ws://127.0.0.1/ws@203.0.113.7", "127.0.0.1", "80"},
        {"ws://127.0.0.1/ws#@203.0.113.7", "127.0.0.1", "80"},
        {"ws://127.0.0.1/ws?next=//203.0.113.7", "127.0.0.1", "80"},
        // Ports.
        {"ws://127.0.0.1:65535/ws", "127.0.0.1", "65535"},
        {"ws://127.0.0.1:/ws", "127.0.0.1", "80"},
        {"ws://127.0.0.1:65536/ws", nullptr, nullptr},
        {"ws://127.0.0.1:80:90/ws", nullptr, nullptr},
        {"ws://127.0.0.1:8o/ws", nullptr, nullptr},
        {"ws://127.0.0.1:-1/ws", nullptr, nullptr},
        // No host.
        {"ws://", nullptr, nullptr},
        {"wss://", nullptr, nullptr},
        {"ws://:80/ws", nullptr, nullptr},
        {"wss:///ws", nullptr, nullptr},
        {"ws://[]/ws", nullptr, nullptr},
        {"ws:/", nullptr, nullptr},
        {"http://127.0.0.1/ws", nullptr, nullptr},
        {"Ws://127.0.0.1/ws", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto address = allowed_service_address(c.url);
        EXPECT_EQ(is_allowed_service_url(c.url), c.host != nullptr);
        EXPECT_EQ(address.has_value(), c.host != nullptr);
        if (!address || !c.host)
            continue;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        // The reading without the verdict dials the same.
        EXPECT_EQ(parse_service_address(c.url)->host, c.host);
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
