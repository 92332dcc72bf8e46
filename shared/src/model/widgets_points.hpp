#pragma once

#include "json/declare.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivol {

// One viewer's counters, one per kind of activity.
struct ViewerTotals {
    std::uint64_t coins = 0;
    std::uint64_t hearts = 0;
    std::uint64_t lives = 0;
    std::uint64_t comments = 0;
    std::uint64_t like_points = 0;
    std::uint64_t shares = 0;
    bool followed = false;
    std::uint64_t subscribes = 0;
    std::array<std::uint64_t, 3> podium{};
    std::uint64_t imported = 0;
    bool operator==(const ViewerTotals&) const = default;
};
BRIVOL_RECORD(ViewerTotals, Settings, coins, hearts, lives, comments, like_points, shares, followed,
              subscribes, podium, imported)

// Where a viewer's points come from.
enum class PointsSource : std::uint8_t {
    Gifts,
    Hearts,
    Presence,
    Comments,
    Likes,
    Shares,
    Follow,
    Subscribes,
    Podium,
    Imported,
};

// The French label of a source.
std::string_view label(PointsSource source);

// A viewer's points from one source.
struct PointsLine {
    PointsSource source = PointsSource::Gifts;
    std::uint64_t amount = 0;
    bool operator==(const PointsLine&) const = default;
};

// How many points each activity is worth.
struct PointsSettings {
    std::uint32_t per_coin = 1;
    std::uint32_t heart = 100;
    std::uint32_t presence = 10;
    std::uint32_t comment = 1;
    std::uint32_t comments_max = 100;
    std::uint32_t likes_per_point = 10;
    std::uint32_t likes_max = 100;
    std::uint32_t share = 10;
    std::uint32_t shares_max = 3;
    std::uint32_t follow = 50;
    std::uint32_t subscribe = 1000;
    std::array<std::uint32_t, 3> podium = {100, 50, 25};

    // The ten sources in order; amounts stop at the largest unsigned 64-bit value.
    std::array<PointsLine, 10> detail(const ViewerTotals& totals) const;
    std::uint64_t points(const ViewerTotals& totals) const;
    // Every number at most 1000000, `likes_per_point` at least 1.
    PointsSettings sanitized() const;
    bool operator==(const PointsSettings&) const = default;
};
BRIVOL_RECORD(PointsSettings, Settings, per_coin, heart, presence, comment, comments_max,
              likes_per_point, likes_max, share, shares_max, follow, subscribe, podium)

// One row of the points page.
struct PointsEntry {
    std::uint32_t rank = 0;
    std::uint64_t user_id = 0;
    std::string handle;
    std::string nickname;
    std::optional<std::string> avatar;
    std::uint64_t points = 0;
    ViewerTotals totals;
    bool operator==(const PointsEntry&) const = default;
};
BRIVOL_RECORD(PointsEntry, Settings, rank, user_id, handle, nickname, avatar, points, totals)

// One page of the viewer points board.
struct PointsBoard {
    PointsSettings settings;
    std::uint32_t viewers = 0;
    std::uint32_t kept = 0;
    std::uint32_t room = 0;
    std::uint32_t places = 0;
    std::string query;
    std::uint32_t offset = 0;
    std::uint32_t found = 0;
    std::vector<PointsEntry> entries;
    bool operator==(const PointsBoard&) const = default;
};
BRIVOL_RECORD(PointsBoard, Settings, settings, viewers, kept, room, places, query, offset, found,
              entries)

// Which viewers the streamer has forgotten. The variants have no initializers: std::variant
// must see them default-constructible before ForgetRule is complete.
struct ForgetRule {
    // The viewers absent for `days` days.
    struct AbsentFor {
        std::uint32_t days;
        bool operator==(const AbsentFor&) const = default;
    };
    // The `count` viewers with the fewest points.
    struct Fewest {
        std::uint32_t count;
        bool operator==(const Fewest&) const = default;
    };
    std::variant<AbsentFor, Fewest> value;
    bool operator==(const ForgetRule&) const = default;
};
BRIVOL_RECORD(ForgetRule::AbsentFor, Strict, days)
BRIVOL_RECORD(ForgetRule::Fewest, Strict, count)
BRIVOL_TAGGED(ForgetRule, "type", "absent_for", "fewest")

}  // namespace brivol
