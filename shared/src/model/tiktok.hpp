#pragma once

#include "json/record.hpp"

#include <cstdint>
#include <optional>
#include <string>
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

// One settings profile of the user's service account.
struct ProfileInfo {
    std::uint64_t id = 0;
    std::string name;
    bool operator==(const ProfileInfo&) const = default;
};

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

}  // namespace brivol

namespace brivol::json {

template <>
struct Record<TikTokProfile> {
    static constexpr std::string_view name = "TikTokProfile";
    static constexpr auto fields = std::make_tuple(required("user_id", &TikTokProfile::user_id),
                                                   required("username", &TikTokProfile::username),
                                                   required("nickname", &TikTokProfile::nickname),
                                                   optional("avatar", &TikTokProfile::avatar));
};

template <>
struct Record<ProfileInfo> {
    static constexpr std::string_view name = "ProfileInfo";
    static constexpr auto fields =
        std::make_tuple(required("id", &ProfileInfo::id), required("name", &ProfileInfo::name));
};

template <>
struct Record<LiveStatus::Connecting> {
    static constexpr std::string_view name = "Connecting";
    static constexpr std::string_view variant_of = "LiveStatus";
    static constexpr auto fields =
        std::make_tuple(required("username", &LiveStatus::Connecting::username));
};

template <>
struct Record<LiveStatus::Connected> {
    static constexpr std::string_view name = "Connected";
    static constexpr std::string_view variant_of = "LiveStatus";
    static constexpr auto fields =
        std::make_tuple(required("username", &LiveStatus::Connected::username),
                        required("room_id", &LiveStatus::Connected::room_id));
};

template <>
struct TaggedUnion<LiveStatus> {
    static constexpr std::string_view name = "LiveStatus";
    static constexpr std::string_view tag = "state";
    static constexpr std::array variants = {
        VariantName{"disconnected", "Disconnected", Shape::Unit},
        VariantName{"connecting", "Connecting", Shape::Fields},
        VariantName{"connected", "Connected", Shape::Fields},
    };
};

template <>
struct UnitEnum<EventCategory> {
    static constexpr std::string_view name = "EventCategory";
    static constexpr std::array<std::string_view, 10> names = {
        "chat",   "gift",    "like",   "follow", "share",
        "member", "viewers", "social", "system", "error"};
    // A buffered payload may name the category by its position.
    static constexpr bool index_on_buffered = true;
};

template <>
struct Record<LiveEvent> {
    static constexpr std::string_view name = "LiveEvent";
    static constexpr auto fields = std::make_tuple(
        required("category", &LiveEvent::category), required("method", &LiveEvent::method),
        optional("user", &LiveEvent::user), required("summary", &LiveEvent::summary),
        optional("amount", &LiveEvent::amount),
        required("received_at_ms", &LiveEvent::received_at_ms), required("data", &LiveEvent::data));
};

}  // namespace brivol::json
