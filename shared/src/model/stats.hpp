#pragma once

// The statistics records: supporters, gifts, lives, activity, reports, alerts, absent donors.

#include "json/declare.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivol {

// A viewer who supported the streamer, with what they did over the span a list covers.
struct Supporter {
    std::uint64_t user_id = 0;
    std::string handle;
    std::string nickname;
    std::optional<std::string> avatar;
    std::uint64_t coins = 0;
    std::uint64_t gifts = 0;
    std::uint64_t likes = 0;
    std::uint64_t comments = 0;
    std::uint64_t shares = 0;
    std::uint32_t lives = 0;
    bool followed = false;
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;

    std::string name() const;  // the nickname, or "@" and the handle when it is blank
    bool operator==(const Supporter&) const = default;
};
BRIVOL_RECORD(Supporter, Strict, user_id, handle, nickname, avatar, coins, gifts, likes, comments,
              shares, lives, followed, first_seen, last_seen)

// One kind of gift: how many were received and what they were worth.
struct GiftStat {
    std::int64_t gift_id = 0;
    std::string name;
    std::uint64_t gifts = 0;
    std::uint64_t coins = 0;
    bool operator==(const GiftStat&) const = default;
};
BRIVOL_RECORD(GiftStat, Strict, gift_id, name, gifts, coins)

// The activity counters of one span of time.
struct Activity {
    std::int64_t at = 0;
    std::uint32_t minutes = 0;
    std::uint64_t viewer_minutes = 0;
    std::uint32_t viewer_samples = 0;
    std::uint32_t peak_viewers = 0;
    std::uint64_t coins = 0;
    std::uint64_t gifts = 0;
    std::uint64_t likes = 0;
    std::uint64_t comments = 0;
    std::uint64_t follows = 0;
    std::uint64_t shares = 0;
    std::uint64_t joins = 0;

    double avg_viewers() const;                  // 0 without samples
    double per_hour(std::uint64_t count) const;  // 0 over no minutes
    // Adds another span's counters (saturating); keeps this span's `at`.
    void add(const Activity& other);
    bool operator==(const Activity&) const = default;
};
BRIVOL_RECORD(Activity, Strict, at, minutes, viewer_minutes, viewer_samples, peak_viewers, coins,
              gifts, likes, comments, follows, shares, joins)

// One live as the service knows it.
struct LiveSummary {
    std::uint64_t id = 0;
    std::string title;
    std::int64_t started_at = 0;
    std::int64_t ended_at = 0;
    std::int64_t recorded_from = 0;
    bool in_progress = false;
    std::optional<std::uint32_t> followers;
    std::uint32_t total_viewers = 0;
    Activity activity;
    std::uint32_t viewers = 0;
    std::uint32_t new_viewers = 0;
    std::uint32_t supporters = 0;

    std::uint64_t duration_secs() const;  // 0 when the live ends before it starts
    bool operator==(const LiveSummary&) const = default;
};
BRIVOL_RECORD(LiveSummary, Strict, id, title, started_at, ended_at, recorded_from, in_progress,
              followers, total_viewers, activity, viewers, new_viewers, supporters)

// The totals of one period of lives.
struct Totals {
    std::uint32_t lives = 0;
    std::uint64_t live_secs = 0;
    Activity activity;
    std::uint32_t viewers = 0;
    std::uint32_t new_viewers = 0;
    std::uint32_t supporters = 0;
    bool operator==(const Totals&) const = default;
};
BRIVOL_RECORD(Totals, Strict, lives, live_secs, activity, viewers, new_viewers, supporters)

// One point of the audience retention curve: the average viewers at a minute of live.
struct RetentionSlot {
    std::uint32_t minute = 0;
    double avg_viewers = 0;
    std::uint32_t lives = 0;
    bool operator==(const RetentionSlot&) const = default;
};
BRIVOL_RECORD(RetentionSlot, Strict, minute, avg_viewers, lives)

// The service's answer to one statistics query, over one period.
struct StatsReport {
    std::uint32_t request = 0;
    std::vector<std::string> hosts;
    std::optional<std::string> host;
    std::int64_t from = 0;
    std::int64_t to = 0;
    Totals totals;
    Totals previous;
    std::vector<LiveSummary> lives;
    std::vector<Activity> hours;
    std::vector<RetentionSlot> retention;
    std::vector<Supporter> supporters;
    std::vector<GiftStat> gifts;
    bool operator==(const StatsReport&) const = default;
};
BRIVOL_RECORD(StatsReport, Strict, request, hosts, host, from, to, totals, previous, lives, hours,
              retention, supporters, gifts)

// The detail of one live: summary, minute by minute activity, supporters and gifts.
struct LiveDetail {
    LiveSummary live;
    std::vector<Activity> minutes;
    std::vector<Supporter> supporters;
    std::vector<GiftStat> gifts;
    bool operator==(const LiveDetail&) const = default;
};
BRIVOL_RECORD(LiveDetail, Strict, live, minutes, supporters, gifts)

// What an alert suggests to the streamer.
enum class AlertKind : std::uint8_t {
    Thank,
    WinBack,
    Milestone,
    Record,
    Trend,
    Insight,
    Habit,
    Reminder,
};
BRIVOL_ENUM(AlertKind, "thank", "win_back", "milestone", "record", "trend", "insight", "habit",
            "reminder")
// The one-key form of a name carries null on both paths.
BRIVOL_RULES(AlertKind, names_only)

std::string_view label(AlertKind kind);

// The days after which an absent or silent donor gives a reminder: 3, 7, 14 or 30, else 7.
std::uint32_t reminder_days(std::uint32_t days);

// A viewer named by an alert or an absent donor.
struct AlertPerson {
    std::uint64_t user_id = 0;
    std::string handle;
    std::string nickname;
    std::optional<std::string> avatar;

    std::string name() const;  // the nickname, or "@" and the handle when it is blank
    bool operator==(const AlertPerson&) const = default;
};
BRIVOL_RECORD(AlertPerson, Strict, user_id, handle, nickname, avatar)

// One suggestion of the service about the streamer's viewers and lives.
struct Alert {
    std::string key;
    AlertKind kind = AlertKind::Thank;
    std::string title;
    std::string text;
    std::vector<AlertPerson> people;
    std::int64_t at = 0;
    std::uint8_t priority = 0;
    bool read = false;
    bool operator==(const Alert&) const = default;
};
BRIVOL_RECORD(Alert, Strict, key, kind, title, text, people, at, priority, read)

// A donor who has not been seen in the streamer's lives for some time.
struct AbsentDonor {
    AlertPerson person;
    std::uint64_t coins = 0;
    std::uint32_t lives = 0;
    std::int64_t last_seen = 0;
    std::uint32_t lives_missed = 0;
    bool operator==(const AbsentDonor&) const = default;
};
BRIVOL_RECORD(AbsentDonor, Strict, person, coins, lives, last_seen, lives_missed)

}  // namespace brivol
