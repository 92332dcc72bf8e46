// Typed decoding and writing of realistic frames, beside nlohmann::json's parse of the same text.
#include "json/record.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace bench {

// BRIVOL_ENUM receives only the type and the strings, so position alone ties them together: Gift
// is "gift", Chat is "chat". Keep both lists in the same order and of the same length.
enum class GiftKind : std::uint8_t { Gift, Follow, Share, Like, Chat };
// snapshot_frame picks a font with i % 6, so that number has to follow the count of fonts here.
enum class Font : std::uint8_t { Poppins, Montserrat, Inter, Nunito, Oswald, Anton };
BRIVOL_ENUM(GiftKind, "gift", "follow", "share", "like", "chat")
BRIVOL_ENUM(Font, "poppins", "montserrat", "inter", "nunito", "oswald", "anton")

// A live trigger as the service sends it, of realistic width.
struct Trigger {
    GiftKind kind = GiftKind::Gift;
    std::string user_id;
    std::string username;
    std::string nickname;
    std::optional<std::string> avatar;
    std::int64_t gift_id = 0;
    std::string gift_name;
    std::uint32_t count = 0;
    std::uint64_t coins = 0;
    std::optional<std::string> comment;
    bool is_moderator = false;
    bool is_subscriber = false;
    bool follows = false;
    std::uint8_t fan_level = 0;
    std::uint64_t at_ms = 0;
};
// The member names listed are also the JSON keys, as trigger_frame spells them: renaming a member
// changes the format. The members that BRIVOL_RULES marks as defaulted fall back to the values the
// struct gives them.
BRIVOL_RECORD(Trigger, Strict, kind, user_id, username, nickname, avatar, gift_id, gift_name, count,
              coins, comment, is_moderator, is_subscriber, follows, fan_level, at_ms)
BRIVOL_RULES(Trigger, defaulted(&Trigger::gift_id), defaulted(&Trigger::gift_name),
             defaulted(&Trigger::count), defaulted(&Trigger::coins),
             defaulted(&Trigger::is_moderator), defaulted(&Trigger::is_subscriber),
             defaulted(&Trigger::follows), defaulted(&Trigger::fan_level))

struct Ping {
    std::uint64_t at = 0;
};
BRIVOL_RECORD(Ping, Strict, at)

struct Frame {
    // Each kind of frame has its own wrapper type, which keeps the variant's alternatives distinct
    // even if two kinds came to carry the same data.
    struct PingData {
        Ping value;
    };
    struct TriggerData {
        Trigger value;
    };
    struct Counter {
        std::int64_t value;
    };
    // The order matters: BRIVOL_ADJACENT lists "ping", "trigger" and "counter" in the same order
    // as these alternatives. A frame whose "type" is "trigger" therefore has its "data" read as
    // the second one, TriggerData.
    std::variant<PingData, TriggerData, Counter> value;
};
// With BRIVOL_PAYLOAD the wrapper leaves no trace in the JSON: "data" in trigger_frame is the
// Trigger object itself, with no "value" key around it.
BRIVOL_PAYLOAD(Frame::PingData, value)
BRIVOL_PAYLOAD(Frame::TriggerData, value)
BRIVOL_PAYLOAD(Frame::Counter, value)
BRIVOL_ADJACENT(Frame, "type", "data", "ping", "trigger", "counter")

// A widget's settings: colours, fonts, numbers, flags.
struct Settings {
    // snapshot_frame sets only title, goal and font, so the other values here are the same in all
    // its widgets. Changing one changes the text the snapshot benchmarks work on.
    bool enabled = true;
    std::string title = "Objectif";
    std::string label = "Likes";
    Font font = Font::Poppins;
    std::string text_color = "#FFFFFF";
    std::string accent_color = "#FF3B6B";
    std::string background_color = "#000000";
    std::uint8_t background_opacity = 60;
    std::uint32_t radius = 24;
    std::uint32_t width = 600;
    std::uint32_t height = 120;
    std::uint64_t goal = 10000;
    std::vector<std::int64_t> gifts{5655, 5269, 6064};
    bool show_avatar = true;
    bool show_count = true;
    std::uint32_t duration_secs = 300;
    std::string sound = "";
};
// The first Settings is the struct; the second stands where the other records have Strict. This
// record has no BRIVOL_RULES line.
BRIVOL_RECORD(Settings, Settings, enabled, title, label, font, text_color, accent_color,
              background_color, background_opacity, radius, width, height, goal, gifts, show_avatar,
              show_count, duration_secs, sound)

// Variants live outside their union: member initializers of a nested type are not usable
// until the enclosing type is complete.
struct SoundStep {
    std::string file;
    std::uint8_t volume = 80;
};
BRIVOL_RECORD(SoundStep, Strict, file, volume)
BRIVOL_RULES(SoundStep, defaulted(&SoundStep::volume))
struct KeyStep {
    std::string key;
    std::uint32_t hold_ms = 50;
};
BRIVOL_RECORD(KeyStep, Strict, key, hold_ms)
BRIVOL_RULES(KeyStep, defaulted(&KeyStep::hold_ms))
struct WebhookStep {
    std::string url;
    std::string body;
};
// body has no initializer, so its default is the empty string.
BRIVOL_RECORD(WebhookStep, Strict, url, body)
BRIVOL_RULES(WebhookStep, defaulted(&WebhookStep::body))
struct WaitStep {
    std::uint64_t ms = 0;
};
BRIVOL_RECORD(WaitStep, Strict, ms)
struct Step {
    // Matched by position with the names in BRIVOL_TAGGED, as for Frame, but there is only a tag
    // key and no data key: the step's fields sit beside "type", as in {"type":"wait","ms":250}.
    std::variant<SoundStep, KeyStep, WebhookStep, WaitStep> value;
};
BRIVOL_TAGGED(Step, "type", "sound", "key", "webhook", "wait")

struct Action {
    std::string id;
    std::string name;
    bool enabled = true;
    std::optional<std::string> folder;
    // Only the kind of event, as a GiftKind; the Trigger struct above plays no part here.
    GiftKind trigger = GiftKind::Gift;
    std::int64_t gift_id = 0;
    std::uint32_t min_count = 1;
    std::uint64_t cooldown_ms = 0;
    std::vector<Step> steps;
};
BRIVOL_RECORD(Action, Strict, id, name, enabled, folder, trigger, gift_id, min_count, cooldown_ms,
              steps)
BRIVOL_RULES(Action, defaulted(&Action::enabled), defaulted(&Action::gift_id),
             defaulted(&Action::min_count), defaulted(&Action::cooldown_ms),
             defaulted(&Action::steps))

struct Snapshot {
    std::string email;
    std::vector<Settings> widgets;
    std::vector<Action> actions;
};
BRIVOL_RECORD(Snapshot, Strict, email, widgets, actions)
BRIVOL_RULES(Snapshot, defaulted(&Snapshot::widgets), defaulted(&Snapshot::actions))

BRIVOL_COMPILE(GiftKind, Font, Trigger, Ping, Frame, Settings, SoundStep, KeyStep, WebhookStep,
               WaitStep, Step, Action, Snapshot)

}  // namespace bench

namespace {

using namespace bench;
namespace json = brivol::json;

std::string trigger_frame() {
    // Unknown keys as the service adds them over time, skipped by the typed reader.
    return R"({"type":"trigger","data":{"kind":"gift","user_id":"7281939201928374650",)"
           R"("username":"la_petite_etoile","nickname":"La Petite \u00c9toile \u2728",)"
           R"("avatar":"https://p16-sign.tiktokcdn.com/tos-maliva-avt-0068/7ab3c1f9e2d4~c5_100x100.webp",)"
           R"("gift_id":5655,"gift_name":"Rose","count":12,"coins":12,"comment":null,)"
           R"("is_moderator":false,"is_subscriber":true,"follows":true,"fan_level":7,)"
           R"("team":{"level":3,"name":"Les \u00e9toiles"},"at_ms":1765987200123}})";
}

std::string snapshot_frame() {
    Snapshot s;
    s.email = "streameuse@exemple.fr";
    for (int i = 0; i < 120; ++i) {
        Settings w;
        w.title = "Objectif n\u00b0" + std::to_string(i);
        w.goal = 1000u * static_cast<unsigned>(i + 1);
        // Goes through the six fonts in turn, twenty widgets each. A larger divisor would cast to
        // a value that has no name in BRIVOL_ENUM.
        w.font = static_cast<Font>(i % 6);
        s.widgets.push_back(w);
    }
    for (int i = 0; i < 400; ++i) {
        Action a;
        // Starting at 100000 keeps every id the same length, from act-100000 to act-100399.
        a.id = "act-" + std::to_string(100000 + i);
        a.name = "Rose \u2192 son de victoire " + std::to_string(i);
        // No folder when i is a multiple of 3: 134 of the 400 actions, so both states of the
        // optional occur.
        a.folder = i % 3 ? std::optional<std::string>("Cadeaux") : std::nullopt;
        a.gift_id = 5000 + i;
        a.cooldown_ms = 1500;
        a.steps.push_back(Step{SoundStep{"sons/victoire-" + std::to_string(i) + ".mp3", 90}});
        a.steps.push_back(Step{WaitStep{250}});
        // Keys go from F1 to F12 and start again: i = 11 gives F12, i = 12 gives F1.
        a.steps.push_back(Step{KeyStep{"F" + std::to_string(1 + i % 12), 40}});
        // A hundred actions get this fourth step, which makes 1300 steps in all. The body is
        // itself JSON, so its quotes have to be escaped inside the snapshot's text.
        if (i % 4 == 0)
            a.steps.push_back(Step{
                WebhookStep{"http://127.0.0.1:8080/hook", R"({"user":"{user}","gift":"{gift}"})"}});
        s.actions.push_back(std::move(a));
    }
    // The library's own writer makes the text, so the snapshot benchmarks read exactly the form it
    // produces, without unknown keys such as those of trigger_frame.
    return json::to_json(s);
}

// T appears in no parameter, so callers have to name it. The text is built once by the caller,
// outside the timing; decoding and releasing the result are inside.
template <class T>
void typed(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto r = json::from_json<T>(text);
        if (!r)
            state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// parse throws on malformed text, so there is no result to check. It builds a generic tree and
// fills no struct, which is less than the typed reader gives its caller.
void nlohmann_parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto v = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_TriggerTyped(benchmark::State& state) {
    typed<Frame>(state, trigger_frame());
}
void BM_TriggerNlohmann(benchmark::State& state) {
    nlohmann_parse(state, trigger_frame());
}
void BM_SnapshotTyped(benchmark::State& state) {
    typed<Snapshot>(state, snapshot_frame());
}
void BM_SnapshotNlohmann(benchmark::State& state) {
    nlohmann_parse(state, snapshot_frame());
}

// The snapshot is read back into structs before the loop, so only the writing is timed.
void BM_SnapshotWrite(benchmark::State& state) {
    auto snapshot = json::from_json<Snapshot>(snapshot_frame()).value();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::to_json(snapshot);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_TriggerWrite(benchmark::State& state) {
    auto frame = json::from_json<Frame>(trigger_frame()).value();
    // Summed from the texts written, because their length is not that of trigger_frame: the "team"
    // object has no member in Trigger and is gone after reading.
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = json::to_json(frame);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Reads the same text as BM_SnapshotTyped and BM_SnapshotNlohmann, but through json::parse, which
// is given no target type, so the three figures can be set side by side.
void BM_SnapshotBuffered(benchmark::State& state) {
    const std::string text = snapshot_frame();
    for (auto _ : state) {
        auto r = json::parse(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Benchmarks run in the order they are registered, which puts each typed reading right before the
// nlohmann one of the same text in the report.
BENCHMARK(BM_TriggerTyped);
BENCHMARK(BM_TriggerNlohmann);
BENCHMARK(BM_SnapshotTyped);
BENCHMARK(BM_SnapshotNlohmann);
BENCHMARK(BM_SnapshotBuffered);
BENCHMARK(BM_TriggerWrite);
BENCHMARK(BM_SnapshotWrite);

BENCHMARK_MAIN();
