// One live event matched against 500 enabled actions of a streamer's usual mix, up to the runs
// it starts: time per event (median and 99th percentile), events per second, and heap
// allocations per event.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "actions/engine.hpp"
#include "rules/triggers.hpp"
#include "shell/runtime.hpp"
#include "support/counting_new.hpp"

namespace {

using namespace brivol;
using brivol::testing_support::allocations;

Action action(int i, Trigger trigger) {
    Action a;
    a.id = "action-" + std::to_string(i);
    a.name = "Action " + std::to_string(i);
    a.trigger = std::move(trigger);
    a.steps = {Step{Step::Delay{0}}};
    a.cooldown_secs = i % 3 == 0 ? 5 : 0;
    return a;
}

// 500 actions: gifts (any, specific ids, minimum diamonds, once per combo), comment commands
// and words, follows, shares, joins from listed viewers, goals and live starts.
std::vector<Action> streamer_actions() {
    std::vector<Action> list;
    const char* words[] = {"!vote", "!son", "bonjour", "gg", "!danse", "merci", "!roue", "salut"};
    for (int i = 0; i < 500; ++i) {
        Trigger t;
        switch (i % 10) {
            case 0:
            case 1:
                t.kind = TriggerKind::Gift;
                t.gift = GiftMatch::Specific;
                t.gift_ids = {5655 + i, 7934 + i, 8913 + i};
                break;
            case 2:
                t.kind = TriggerKind::Gift;
                t.gift = GiftMatch::MinDiamonds;
                t.min_diamonds = 100 + static_cast<std::uint32_t>(i);
                t.once_per_combo = true;
                break;
            case 3:
            case 4:
            case 5:
                t.kind = TriggerKind::Comment;
                t.comment = i % 3 == 0 ? TextMatch::StartsWith : TextMatch::Contains;
                t.text = std::string(words[i % 8]) + std::to_string(i);
                break;
            case 6:
                t.kind = TriggerKind::Follow;
                t.who = UserMatch::Only;
                t.groups = {ViewerGroup::Moderator, ViewerGroup::Friend};
                break;
            case 7:
                t.kind = TriggerKind::Join;
                t.who = UserMatch::Only;
                t.users = {"lea.martin" + std::to_string(i), "paul" + std::to_string(i)};
                break;
            case 8:
                t.kind = TriggerKind::Share;
                break;
            default:
                t.kind = i % 20 == 9 ? TriggerKind::CoinGoalReached : TriggerKind::LiveStart;
                break;
        }
        list.push_back(action(i, std::move(t)));
    }
    return list;
}

LiveTrigger comment(std::string text) {
    return LiveTrigger{LiveTrigger::Comment{sample_viewer(), std::move(text)}};
}

void run_events(benchmark::State& state, const std::vector<LiveTrigger>& events) {
    Runtime runtime(2, 1);
    EngineOutputs outputs;
    outputs.executor = runtime.executor();
    outputs.fast_pool = &runtime.fast_pool();
    auto engine = std::make_shared<ActionsEngine>(std::move(outputs));
    engine->replace_actions(streamer_actions());
    std::vector<double> micros;
    micros.reserve(1 << 20);
    std::uint64_t allocated = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const LiveTrigger& event = events[next++ % events.size()];
        const auto before = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        engine->on_live_event(event);
        const auto end = std::chrono::steady_clock::now();
        allocated += allocations.load(std::memory_order_relaxed) - before;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["allocs_per_event"] =
        static_cast<double>(allocated) / static_cast<double>(micros.size());
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(micros.size()), benchmark::Counter::kIsRate);
}

// Comments that match no action: the pass alone.
void BM_CommentMatchingNothing(benchmark::State& state) {
    run_events(state, {comment("Coucou tout le monde"), comment("ÉNORME LIVE")});
}
BENCHMARK(BM_CommentMatchingNothing)->UseRealTime();

// A realistic stream: mostly comments, some gifts and follows, a few of which start runs.
void BM_MixedStream(benchmark::State& state) {
    std::vector<LiveTrigger> events;
    for (int i = 0; i < 20; ++i) events.push_back(comment("message " + std::to_string(i)));
    events.push_back(comment("!son33 fort"));  // starts one run (then its cooldown holds)
    LiveTrigger gift{
        LiveTrigger::Gift{GiftTrigger{sample_viewer(), 1, "Rose", 1, 1, 1, true, false}}};
    events.push_back(gift);
    events.push_back(LiveTrigger{LiveTrigger::Follow{sample_viewer()}});
    events.push_back(LiveTrigger{LiveTrigger::Likes{sample_viewer(), 15, 300}});
    run_events(state, events);
}
BENCHMARK(BM_MixedStream)->UseRealTime();

// A burst on a queued action (any gift), which alone of the 500 matches: each event adds one
// gift or a hundred, so as many runs wait in the queue, which grows to 50,000.
void BM_GiftsOnAQueuedAction(benchmark::State& state) {
    const auto gifts = static_cast<std::uint32_t>(state.range(0));
    Runtime runtime(2, 1);
    EngineOutputs outputs;
    outputs.executor = runtime.executor();
    outputs.fast_pool = &runtime.fast_pool();
    auto engine = std::make_shared<ActionsEngine>(std::move(outputs));
    Trigger any_gift;
    any_gift.kind = TriggerKind::Gift;
    Action queued = action(500, any_gift);
    queued.queued = true;
    queued.cooldown_secs = 0;
    auto list = streamer_actions();
    list.push_back(std::move(queued));
    engine->replace_actions(std::move(list));
    const LiveTrigger event{LiveTrigger::Gift{
        GiftTrigger{sample_viewer(), 11046, "Galaxie", 1, gifts, gifts, false, true}}};
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine->on_live_event(event);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_GiftsOnAQueuedAction)->Arg(1)->Iterations(50000)->UseRealTime();
BENCHMARK(BM_GiftsOnAQueuedAction)->Arg(100)->Iterations(500)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
