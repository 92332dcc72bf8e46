#pragma once

// The coach's records: notes, pace, view, settings, journal, overview and simulations.

#include "json/declare.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivol {

// The kind of event a coach note reports.
enum class NoteKind : std::uint8_t {
    Vip,
    Regular,
    FirstGift,
    BigGift,
    Leader,
    Drop,
    Peak,
    Audience,
    RecordGifts,
    RecordViewers,
};
BRIVOL_ENUM(NoteKind, "vip", "regular", "first_gift", "big_gift", "leader", "drop", "peak",
            "audience", "record_gifts", "record_viewers")
// The one-key form of a name carries null on both paths, as for every enum below.
BRIVOL_RULES(NoteKind, names_only)

// A group of note kinds that the streamer switches on or off as one.
enum class NoteGroup : std::uint8_t { People, Gifts, Rhythm, Records };
BRIVOL_ENUM(NoteGroup, "people", "gifts", "rhythm", "records")
BRIVOL_RULES(NoteGroup, names_only)

// The streamer's answer to a note, or what became of a note that got none.
enum class NoteResponse : std::uint8_t { Useful, NotUseful, Closed, Expired, Muted, NotShown };
BRIVOL_ENUM(NoteResponse, "useful", "not_useful", "closed", "expired", "muted", "not_shown")
BRIVOL_RULES(NoteResponse, names_only)

// How many messages the coach gives.
enum class Sensitivity : std::uint8_t { Fewer, Balanced, More };
BRIVOL_ENUM(Sensitivity, "fewer", "balanced", "more")
BRIVOL_RULES(Sensitivity, names_only)

std::string_view label(NoteKind kind);
NoteGroup group(NoteKind kind);
std::string_view label(NoteResponse response);
std::string_view label(Sensitivity sensitivity);
std::string_view label(NoteGroup group);
std::string_view description(NoteGroup group);

// The figures behind a note; every one may be missing.
struct NoteFacts {
    std::optional<std::uint64_t> coins;
    std::optional<std::uint64_t> usual;
    std::optional<std::uint32_t> window_min;
    std::optional<std::int64_t> percent;
    std::optional<std::uint32_t> rank;
    std::optional<std::uint32_t> absent_days;
    std::optional<std::uint32_t> missed_lives;
    std::optional<std::uint64_t> previous;
    std::vector<std::uint64_t> users;
    bool operator==(const NoteFacts&) const = default;
};
BRIVOL_RECORD(NoteFacts, Strict, coins, usual, window_min, percent, rank, absent_days, missed_lives,
              previous, users)
BRIVOL_RULES(NoteFacts, defaulted(&NoteFacts::coins), defaulted(&NoteFacts::usual),
             defaulted(&NoteFacts::window_min), defaulted(&NoteFacts::percent),
             defaulted(&NoteFacts::rank), defaulted(&NoteFacts::absent_days),
             defaulted(&NoteFacts::missed_lives), defaulted(&NoteFacts::previous),
             defaulted(&NoteFacts::users))

// One advice note of the coach.
struct CoachNote {
    std::uint64_t id = 0;
    NoteKind kind = NoteKind::Vip;
    std::string text;
    std::optional<std::string> detail;
    std::optional<std::string> idea;
    std::int64_t at_ms = 0;
    std::uint32_t minute = 0;
    NoteFacts facts;
    bool operator==(const CoachNote&) const = default;
};
BRIVOL_RECORD(CoachNote, Strict, id, kind, text, detail, idea, at_ms, minute, facts)

// The coach's verdict on the gifts of the live at one moment.
struct Pace {
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };
    // Still learning the streamer's habits: `lives` recorded of the `needed`.
    struct Learning {
        std::uint32_t lives = 0;
        std::uint32_t needed = 0;
        bool operator==(const Learning&) const = default;
    };
    struct Quiet {
        bool operator==(const Quiet&) const = default;
    };
    struct Good {
        bool operator==(const Good&) const = default;
    };
    struct Watch {
        bool operator==(const Watch&) const = default;
    };
    struct Low {
        bool operator==(const Low&) const = default;
    };
    std::variant<Unknown, Learning, Quiet, Good, Watch, Low> value;

    std::string label() const;
    std::string_view tone() const;  // the style name the interface gives the pace
    bool operator==(const Pace&) const = default;
};
BRIVOL_RECORD(Pace::Unknown, Strict)
BRIVOL_RECORD(Pace::Learning, Strict, lives, needed)
BRIVOL_RECORD(Pace::Quiet, Strict)
BRIVOL_RECORD(Pace::Good, Strict)
BRIVOL_RECORD(Pace::Watch, Strict)
BRIVOL_RECORD(Pace::Low, Strict)
BRIVOL_TAGGED(Pace, "pace", "unknown", "learning", "quiet", "good", "watch", "low")
// The tag is a name on both paths.
BRIVOL_RULES(Pace, names_only)

// The coach during a live: pace and the note on screen with its timing.
struct CoachView {
    bool live = false;
    bool paused = false;
    Pace pace;
    std::optional<CoachNote> note;
    std::uint32_t note_remaining_ms = 0;
    std::uint32_t note_total_ms = 0;
    bool operator==(const CoachView&) const = default;
};
BRIVOL_RECORD(CoachView, Strict, live, paused, pace, note, note_remaining_ms, note_total_ms)

// The streamer's choices for the coach.
struct CoachSettings {
    bool open_with_live = true;
    Sensitivity sensitivity = Sensitivity::Balanced;
    std::vector<NoteGroup> off;

    bool is_on(NoteGroup group) const;
    // The same settings with each group of `off` kept only at its first place.
    CoachSettings sanitized() const;
    bool operator==(const CoachSettings&) const = default;
};
BRIVOL_RECORD(CoachSettings, Strict, open_with_live, sensitivity, off)
BRIVOL_RULES(CoachSettings, defaulted(&CoachSettings::open_with_live),
             defaulted(&CoachSettings::sensitivity), defaulted(&CoachSettings::off))

// One line of the coach journal: a note, the response, and the coins around it.
struct JournalEntry {
    std::uint64_t id = 0;
    std::uint64_t live_id = 0;
    std::int64_t live_started_at = 0;
    CoachNote note;
    std::optional<NoteResponse> response;
    std::uint64_t coins_before = 0;
    std::uint32_t before_secs = 0;
    std::optional<std::uint64_t> coins_after;
    std::optional<std::uint32_t> after_secs;
    bool operator==(const JournalEntry&) const = default;
};
BRIVOL_RECORD(JournalEntry, Strict, id, live_id, live_started_at, note, response, coins_before,
              before_secs, coins_after, after_secs)

// The thresholds the coach learnt from the streamer's recent lives.
struct Thresholds {
    std::uint32_t learnt_from = 0;
    std::uint64_t drop_below_pct = 0;
    std::uint64_t drop_min_reference = 0;
    std::uint64_t peak_above_pct = 0;
    std::uint64_t peak_min_coins = 0;
    std::uint64_t audience_low_pct = 0;
    std::uint64_t audience_high_pct = 0;
    std::uint64_t big_gift_coins = 0;
    std::uint64_t leader_min_coins = 0;
    bool operator==(const Thresholds&) const = default;
};
BRIVOL_RECORD(Thresholds, Strict, learnt_from, drop_below_pct, drop_min_reference, peak_above_pct,
              peak_min_coins, audience_low_pct, audience_high_pct, big_gift_coins, leader_min_coins)

// A past live over which the coach can be replayed.
struct ReplayableLive {
    std::uint64_t live_id = 0;
    std::int64_t started_at = 0;
    std::uint32_t minutes = 0;
    std::string title;
    bool operator==(const ReplayableLive&) const = default;
};
BRIVOL_RECORD(ReplayableLive, Strict, live_id, started_at, minutes, title)

// A note the coach would have shown in a replay, with when it would have been on screen.
struct SimulatedNote {
    CoachNote note;
    std::optional<std::int64_t> shown_from_ms;
    std::optional<std::int64_t> shown_until_ms;
    bool operator==(const SimulatedNote&) const = default;
};
BRIVOL_RECORD(SimulatedNote, Strict, note, shown_from_ms, shown_until_ms)

// What the coach would have said over one past live.
struct Simulation {
    std::uint64_t live_id = 0;
    std::int64_t started_at = 0;
    std::string title;
    std::vector<std::optional<std::uint64_t>> coins;
    std::vector<std::optional<std::uint64_t>> usual;
    std::vector<Pace> pace;
    std::vector<SimulatedNote> notes;
    std::uint32_t lives_known = 0;
    std::uint32_t undated_first_gifts = 0;
    bool operator==(const Simulation&) const = default;
};
BRIVOL_RECORD(Simulation, Strict, live_id, started_at, title, coins, usual, pace, notes,
              lives_known, undated_first_gifts)

// What the coach knows of the streamer: lives, VIPs, thresholds, journal, replayable lives.
struct CoachOverview {
    std::uint32_t lives = 0;
    std::uint32_t vips = 0;
    std::optional<Thresholds> thresholds;
    std::vector<JournalEntry> journal;
    std::vector<ReplayableLive> replayable;
    bool operator==(const CoachOverview&) const = default;
};
BRIVOL_RECORD(CoachOverview, Strict, lives, vips, thresholds, journal, replayable)

}  // namespace brivol
