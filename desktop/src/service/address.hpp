#pragma once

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

// Whether the connection may use `url`: any "wss://" address; "ws://" only to localhost, the
// IPv6 loopback or a loopback or private IPv4 network.
bool is_allowed_service_url(std::string_view url);

// `url` fit for a one-line diagnostic: user information dropped, control characters escaped.
std::string printable_url(std::string_view url);

// `text` on one line: control characters and backslashes written as escapes.
std::string one_line(std::string_view text);

}  // namespace brivol
