#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "service/address.hpp"
#include "service/connection.hpp"

using namespace brivol;

namespace {

struct Case {
    const char* url;
    bool allowed;
};

TEST(ServiceAddress, AllowedAddresses) {
    const Case cases[] = {
        {"wss://api.brivol.live/ws", true},
        {"wss://203.0.113.5/ws", true},
        {"wss://", true},  // the rest of a wss address is not looked at
        {"WSS://api.brivol.live/ws", false},
        {"ws://localhost/ws", true},
        {"ws://LOCALHOST:8080/ws", true},
        {"ws://LocalHost", true},
        {"ws://localhost.example/ws", false},
        {"ws://localhostx/ws", false},
        {"ws://10.0.0.1/ws", true},
        {"ws://127.0.0.2:9000/ws", true},
        {"ws://127.0.0.1", true},
        {"ws://172.16.0.1/ws", true},
        {"ws://172.31.255.255/ws", true},
        {"ws://192.168.1.10/ws", true},
        {"ws://172.15.0.1/ws", false},
        {"ws://172.32.0.1/ws", false},
        {"ws://192.169.0.1/ws", false},
        {"ws://169.254.1.1/ws", false},
        {"ws://203.0.113.5/ws", false},
        {"ws://0.0.0.0/ws", false},
        {"ws://[::1]:8080/ws", true},
        {"ws://[0:0:0:0:0:0:0:1]/ws", true},
        {"ws://[::2]/ws", false},
        {"ws://[::ffff:127.0.0.1]/ws", false},
        {"ws://[fe80::1]/ws", false},
        {"ws://::1/ws", false},
        {"ws://[::1", true},
        {"ws://010.0.0.1/ws", false},
        {"ws://127.0.0.1.5/ws", false},
        {"ws://user@127.0.0.1/ws", false},
        {"ws://127.0.0.1?x=1", false},
        {"ws://", false},
        {"ws:/", false},
        {"http://127.0.0.1/ws", false},
        {"Ws://127.0.0.1/ws", false},
        {" wss://api.brivol.live/ws", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_service_url(c.url), c.allowed);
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
    // Copied into a string, since setenv may invalidate the pointer from getenv. An unset variable
    // is put back as an empty one, which service_url() treats the same way.
    const std::string before =
        std::getenv("BRIVOL_BACKEND_URL") ? std::getenv("BRIVOL_BACKEND_URL") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("BRIVOL_BACKEND_URL", c.value, 1);
        else
            ::unsetenv("BRIVOL_BACKEND_URL");
        // The rows share one process, so service_url() has to read the variable on each call: a
        // result kept from the first row would fail at the sixth.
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
    // Backslashes are doubled too, so a literal one cannot be mistaken for the start of an escape.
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
    // The port defaults to 443 with TLS and 80 without, but authority carries one only when the
    // address does. IPv6 brackets stay in authority and leave host, and a missing path becomes
    // "/".
    const PartsCase cases[] = {
        {"wss://api.brivol.live/ws", true, "api.brivol.live", "443", "api.brivol.live", "/ws"},
        {"ws://127.0.0.1:8080/ws?x=1", false, "127.0.0.1", "8080", "127.0.0.1:8080", "/ws?x=1"},
        {"ws://localhost", false, "localhost", "80", "localhost", "/"},
        {"ws://[::1]:9/ws", false, "::1", "9", "[::1]:9", "/ws"},
        {"wss://u:p@h.test/ws#f", true, "h.test", "443", "h.test", "/ws"},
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
    for (const char* bad : {"ws://", "ws://[::1", "ws://h:x/ws", "http://h/ws"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_service_address(bad));
    }
}

}  // namespace
