#pragma once

// The TikTok link family: the stored session, the link shown to the interface and the watcher's
// state.

#include "json/declare.hpp"
#include "model/client_message.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brivol {

// The live watcher's state as the interface sees it.
struct LiveWatch {
    struct Off {
        bool operator==(const Off&) const = default;
    };
    struct Waiting {
        std::optional<std::uint64_t> checked_at_ms;
        std::optional<std::string> error;
        bool operator==(const Waiting&) const = default;
    };
    struct Live {
        bool operator==(const Live&) const = default;
    };
    std::variant<Off, Waiting, Live> value;
    bool operator==(const LiveWatch&) const = default;
};
BRIVOL_RECORD(LiveWatch::Off, Strict)
BRIVOL_RECORD(LiveWatch::Waiting, Strict, checked_at_ms, error)
BRIVOL_RECORD(LiveWatch::Live, Strict)
BRIVOL_TAGGED(LiveWatch, "state", "off", "waiting", "live")

// The TikTok link as the interface sees it.
struct TikTokLink {
    bool connected = false;
    std::optional<std::string> username;
    bool operator==(const TikTokLink&) const = default;
};
BRIVOL_RECORD(TikTokLink, Strict, connected, username)

// The content of "tiktok-session.json": the session, its account name and its owner's key.
struct Stored {
    TikTokSession session;
    std::optional<std::string> username;
    std::optional<std::string> owner;
    bool operator==(const Stored&) const = default;
};
BRIVOL_RECORD(Stored, Strict, session, username, owner)

// The compact JSON texts the events and commands carry; writing cannot fail.
std::string LiveWatch_to_json(const LiveWatch& watch);
std::string TikTokLink_to_json(const TikTokLink& link);

}  // namespace brivol
