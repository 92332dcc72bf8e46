#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivol {

// The live service's WebSocket address built into the program.
inline constexpr std::string_view builtin_service_url = "wss://api.brivol.live/ws";

// TikTok's public web host (https), polled by the watcher and used by the login window.
inline constexpr std::string_view tiktok_web_base = "https://www.tiktok.com";

// The service's WebSocket address: BRIVOL_BACKEND_URL as set when it is valid UTF-8 and not
// blank, else the built-in one. Read anew at every call.
std::string service_url();

// The parts of a WebSocket address that a connection needs.
struct ServiceAddress {
    bool tls = false;
    std::string host;       // without brackets
    std::string port;       // given, or 443 / 80
    std::string authority;  // Host header: host and port as written
    std::string target;     // path and query, "/" when empty
};
// The dialler's reading of a service address. Absent unless `url` is "ws://" or "wss://", then
// an authority up to the first "/" that is a host name (letters, digits, "-", ".", "_", "~"), an
// IPv6 literal in brackets, or either with ":" and a port of 0 to 65535; so no user information,
// "\", "%", "?" or "#" before the path. A fragment is dropped.
std::optional<ServiceAddress> parse_service_address(std::string_view url);

// Whether the connection may use `url`: any "wss://" address, the rest unexamined; a "ws://"
// address only when the host of its authority (up to the first "/"; in brackets up to "]" or the
// end, else up to the first ":") is localhost, the IPv6 loopback or a loopback or private IPv4
// address, and the authority holds no "@".
bool is_allowed_service_url(std::string_view url);

// The address that a connection dials for `url`: absent when the check refuses it or the
// dialler cannot read it; for "ws://", exactly the host that the check judged.
std::optional<ServiceAddress> allowed_service_address(std::string_view url);

// `url` fit for a one-line diagnostic: user information dropped, control characters escaped.
std::string printable_url(std::string_view url);

}  // namespace brivol
