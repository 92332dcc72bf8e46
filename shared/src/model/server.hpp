#pragma once

// The server messages family: what the live service reports about the followed TikTok live.

#include "json/declare.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brivol {

// A TikTok account as the live service knows it.
struct TikTokProfile {
    std::uint64_t user_id = 0;
    std::string username;
    std::string nickname;
    std::optional<std::string> avatar;
    bool operator==(const TikTokProfile&) const = default;
};
BRIVOL_RECORD(TikTokProfile, Strict, user_id, username, nickname, avatar)

// One settings profile of the user's service account.
struct ProfileInfo {
    std::uint64_t id = 0;
    std::string name;
    bool operator==(const ProfileInfo&) const = default;
};
BRIVOL_RECORD(ProfileInfo, Strict, id, name)

// The service's connection to the followed TikTok live.
struct LiveStatus {
    struct Disconnected {
        bool operator==(const Disconnected&) const = default;
    };
    struct Connecting {
        std::string username;
        bool operator==(const Connecting&) const = default;
    };
    struct Connected {
        std::string username;
        std::string room_id;
        bool operator==(const Connected&) const = default;
    };
    std::variant<Disconnected, Connecting, Connected> value;
    bool operator==(const LiveStatus&) const = default;
};
BRIVOL_RECORD(LiveStatus::Disconnected, Strict)
BRIVOL_RECORD(LiveStatus::Connecting, Strict, username)
BRIVOL_RECORD(LiveStatus::Connected, Strict, username, room_id)
BRIVOL_TAGGED(LiveStatus, "state", "disconnected", "connecting", "connected")

// What a live event is about.
enum class EventCategory : std::uint8_t {
    Chat,
    Gift,
    Like,
    Follow,
    Share,
    Member,
    Viewers,
    Social,
    System,
    Error,
};
BRIVOL_ENUM(EventCategory, "chat", "gift", "like", "follow", "share", "member", "viewers", "social",
            "system", "error")
// A buffered payload may name the category by its position.
BRIVOL_RULES(EventCategory, index_on_buffered)

// One entry of the live feed.
struct LiveEvent {
    EventCategory category = EventCategory::Chat;
    std::string method;
    std::optional<std::string> user;
    std::string summary;
    std::optional<std::int64_t> amount;
    std::uint64_t received_at_ms = 0;
    std::string data;
    bool operator==(const LiveEvent&) const = default;
};
BRIVOL_RECORD(LiveEvent, Strict, category, method, user, summary, amount, received_at_ms, data)

// What a service announcement is about.
enum class AnnouncementKind : std::uint8_t { Info, Update, Maintenance };
BRIVOL_ENUM(AnnouncementKind, "info", "update", "maintenance")

// The text the interface shows for a kind.
std::string_view label(AnnouncementKind kind);

// One announcement of the service; every field may be left out.
struct Announcement {
    std::uint64_t id = 0;
    AnnouncementKind kind = AnnouncementKind::Info;
    std::string title;
    std::string body;
    std::optional<std::string> link;
    std::int64_t at = 0;
    std::optional<std::int64_t> until;
    bool operator==(const Announcement&) const = default;
};
BRIVOL_RECORD(Announcement, Strict, id, kind, title, body, link, at, until)
BRIVOL_RULES(Announcement, defaulted(&Announcement::id), defaulted(&Announcement::kind),
             defaulted(&Announcement::title), defaulted(&Announcement::body),
             defaulted(&Announcement::link), defaulted(&Announcement::at),
             defaulted(&Announcement::until))

// Whether an announcement's link may be offered: "https://" and more, at most 500 characters,
// no white space.
bool link_is_valid(std::string_view link);

}  // namespace brivol
