// Reading the live service's frames: a snapshot as sent after signing in, and the stream of
// live triggers and feed events that follows during a live.
#include "json/record.hpp"
#include "live_frames.hpp"
#include "model/server_message.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace brivol;
using bench::live_frames;

namespace {

std::string frame(ServerMessage message) {
    return json::to_json(message);
}

// A streamer's snapshot: forty actions with two steps each, top lists, three designs.
std::string snapshot_frame() {
    auto w = std::make_unique<Welcome>();
    w->email = "streamer@example.com";
    w->account = {7123456789, "streamer", "La Streameuse", "https://p16.example.com/a.jpeg"};
    w->profiles = {{1, "Principal"}, {2, "Jeux"}};
    w->active_profile = 1;
    w->overlay_base_url = "https://overlay.example.com";
    w->overlay_key = "k3y0v3rl4y";
    for (int i = 0; i < 40; ++i) {
        Action a;
        a.id = "action-" + std::to_string(i);
        a.name = "Merci pour le cadeau n°" + std::to_string(i);
        a.steps.resize(2);
        // An empty folder name goes to the even actions, "Cadeaux" to the odd ones, so both cases
        // are decoded twenty times each.
        a.folder = i % 2 ? "Cadeaux" : "";
        w->actions.push_back(std::move(a));
    }
    for (int i = 0; i < 10; ++i) {
        Donor d;
        d.user_id = 1000 + static_cast<std::uint64_t>(i);
        d.handle = "viewer" + std::to_string(i);
        d.nickname = "Spectateur " + std::to_string(i);
        // The subtraction is unsigned and must stay above zero: it runs from 500 down to 140 at i
        // = 9, and would wrap from i = 13 (500 - 520).
        d.coins = 500 - static_cast<std::uint64_t>(i) * 40;
        // Copied rather than moved, since the same entry goes into both lists.
        w->donors.push_back(d);
        w->likers.push_back(d);
    }
    w->designs.resize(3);
    w->overlay_views = {{"likes", 1}, {"top_donors", 2}, {"timer", 0}};
    return frame(ServerMessage{ServerMessage::Welcome{std::move(w)}});
}

// "data" written before "type": the payload is held until the tag is known.
std::string data_first(const std::string& text) {
    auto tree = json::parse(text).value();
    // Members are taken by position, so the text must hold exactly "type" and then "data":
    // {"type":T,"data":D} comes out as {"data":D,"type":T}. A third member would be dropped.
    const auto& entries = tree.as_object();
    return R"({"data":)" + json::to_json(entries[1].second) + R"(,"type":)" +
           json::to_json(entries[0].second) + "}";
}

// Times the decoding of a whole list: one iteration is one pass over all of `frames`, so the
// reported time is per pass, while the byte and item rates are per frame read. Callers build the
// list beforehand, which keeps that work out of the timing.
void read_frames(benchmark::State& state, const std::vector<std::string>& frames) {
    std::size_t bytes = 0;
    for (const auto& f : frames) bytes += f.size();
    for (auto _ : state) {
        for (const auto& f : frames) {
            auto m = ServerMessage_from_json(f);
            if (!m)
                state.SkipWithError(m.error().message.c_str());
            // Without this the compiler could drop decoding whose result goes unused.
            benchmark::DoNotOptimize(m);
        }
    }
    // Set after the loop, when the iteration count is final; 3 passes over 10 frames count as 30
    // items.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
}

void BM_SnapshotFrame(benchmark::State& state) {
    read_frames(state, {snapshot_frame()});
}

void BM_SnapshotFrameDataFirst(benchmark::State& state) {
    read_frames(state, {data_first(snapshot_frame())});
}

void BM_LiveFrames(benchmark::State& state) {
    read_frames(state, live_frames());
}

void BM_LiveFramesDataFirst(benchmark::State& state) {
    std::vector<std::string> frames;
    // The rewriting parses and serialises each frame, so it is done here, ahead of the timed loop.
    for (const auto& f : live_frames()) frames.push_back(data_first(f));
    read_frames(state, frames);
}

}  // namespace

BENCHMARK(BM_SnapshotFrame);
BENCHMARK(BM_SnapshotFrameDataFirst);
BENCHMARK(BM_LiveFrames);
BENCHMARK(BM_LiveFramesDataFirst);

BENCHMARK_MAIN();
