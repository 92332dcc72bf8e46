// One live event matched against 500 enabled actions of a streamer's usual mix, up to the runs
// it starts: time per event (median and 99th percentile), events per second, and heap
// allocations per event. The runs started are checked against what the actions and their
// cooldowns make of the events.

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/engine.hpp"
#include "async/runtime.hpp"
#include "rules/triggers.hpp"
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

// An engine on its own runtime whose monotonic clock the bench moves: events a millisecond apart,
// as in a busy live, so that the runs a cooldown lets through are known in advance. Counts the
// "actions-status" emissions: a run emits when it starts and when it ends, a queued block once.
class Engine {
public:
    explicit Engine(std::vector<Action> actions) {
        EngineOutputs outputs;
        outputs.executor = runtime_.executor();
        outputs.fast_pool = &runtime_.fast_pool();
        outputs.emit_state = [this](std::string, StateBuilder) {
            statuses_.fetch_add(1, std::memory_order_relaxed);
        };
        outputs.monotonic_now = [this] {
            return std::chrono::steady_clock::time_point(
                std::chrono::milliseconds(now_ms_.load(std::memory_order_relaxed)));
        };
        engine_ = std::make_shared<ActionsEngine>(std::move(outputs));
        engine_->replace_actions(std::move(actions));
    }

    ActionsEngine& operator*() { return *engine_; }
    ActionsEngine* operator->() { return engine_.get(); }
    // The clock of the next event.
    void tick() { now_ms_.fetch_add(1, std::memory_order_relaxed); }
    std::int64_t now_ms() const { return now_ms_.load(std::memory_order_relaxed); }

    // Why the runs seen differ from `runs` immediate runs of the action named `name`, or none.
    // Waits up to ten seconds for them to end.
    std::optional<std::string> check_runs(std::uint64_t runs, const std::string& name) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (statuses_.load() < 2 * runs && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        settle();
        const auto status = engine_->build_actions_status();
        const auto seen = statuses_.load();
        if (seen != 2 * runs || !status.running.empty() || !status.queued.empty())
            return std::to_string(runs) + " runs expected, " + std::to_string(seen) +
                   " statuses emitted, " + std::to_string(status.running.size()) +
                   " still running, " + std::to_string(status.queued.size()) + " queued";
        if (status.history.size() != std::min<std::uint64_t>(runs, 30))
            return std::to_string(status.history.size()) + " runs in the history";
        for (const auto& log : status.history)
            if (log.name != name || log.error)
                return "a run of " + log.name + " in the history: " + log.error.value_or("");
        return std::nullopt;
    }

    // Why the queue differs from `runs` runs waiting, accepted in `blocks` blocks, with nothing
    // else started, or none.
    std::optional<std::string> check_queued(std::uint64_t runs, std::uint64_t blocks) {
        settle();
        const auto status = engine_->build_actions_status();
        if (status.queued.size() != runs || statuses_.load() != blocks || !status.running.empty() ||
            !status.history.empty())
            return std::to_string(runs) + " runs expected in the queue, " +
                   std::to_string(status.queued.size()) + " there, " +
                   std::to_string(statuses_.load()) + " statuses emitted";
        return std::nullopt;
    }

private:
    // Waits until each of the runtime's workers has finished what it had taken: every run task
    // already started has emitted its start.
    void settle() {
        constexpr int workers = 2;
        std::latch all(workers);
        std::vector<std::future<void>> done;
        for (int i = 0; i < workers; ++i) {
            std::packaged_task<void()> meet([&all] { all.arrive_and_wait(); });
            done.push_back(meet.get_future());
            asio::post(runtime_.executor(), std::move(meet));
        }
        for (auto& d : done) d.wait();
    }

    std::atomic<std::int64_t> now_ms_{0};
    std::atomic<std::uint64_t> statuses_{0};
    Runtime runtime_{2, 1};  // after what its tasks use
    std::shared_ptr<ActionsEngine> engine_;
};

void report_times(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// Events in turn; the one at `starting` starts a run of `starts` (cooldown 5 s), the others none.
void run_events(benchmark::State& state, const std::vector<LiveTrigger>& events,
                std::optional<std::size_t> starting = std::nullopt,
                const std::string& starts = "") {
    Engine engine(streamer_actions());
    std::vector<double> micros;
    micros.reserve(1 << 20);
    std::uint64_t allocated = 0;
    std::size_t next = 0;
    std::uint64_t runs = 0;
    std::optional<std::int64_t> accepted;
    for (auto _ : state) {
        engine.tick();
        const std::size_t index = next++ % events.size();
        const LiveTrigger& event = events[index];
        const auto before = allocations.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        engine->on_live_event(event);
        const auto end = std::chrono::steady_clock::now();
        allocated += allocations.load(std::memory_order_relaxed) - before;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (index == starting && (!accepted || engine.now_ms() - *accepted >= 5000)) {
            accepted = engine.now_ms();
            ++runs;
        }
    }
    if (auto wrong = engine.check_runs(runs, starts)) {
        state.SkipWithError(wrong->c_str());
        return;
    }
    report_times(state, micros);
    state.counters["runs"] = static_cast<double>(runs);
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
    const std::size_t command = events.size();
    events.push_back(comment("!son33 fort"));  // starts one run (then its cooldown holds)
    LiveTrigger gift{
        LiveTrigger::Gift{GiftTrigger{sample_viewer(), 1, "Rose", 1, 1, 1, true, false}}};
    events.push_back(gift);
    events.push_back(LiveTrigger{LiveTrigger::Follow{sample_viewer()}});
    events.push_back(LiveTrigger{LiveTrigger::Likes{sample_viewer(), 15, 300}});
    run_events(state, events, command, "Action 33");
}
BENCHMARK(BM_MixedStream)->UseRealTime();

// A burst on a queued action (any gift), which alone of the 500 matches: each event adds one
// gift or a hundred, so as many runs wait in the queue, which grows to 50,000.
void BM_GiftsOnAQueuedAction(benchmark::State& state) {
    const auto gifts = static_cast<std::uint32_t>(state.range(0));
    Trigger any_gift;
    any_gift.kind = TriggerKind::Gift;
    Action queued = action(500, any_gift);
    queued.queued = true;
    queued.cooldown_secs = 0;
    auto list = streamer_actions();
    list.push_back(std::move(queued));
    Engine engine(std::move(list));
    const LiveTrigger event{LiveTrigger::Gift{
        GiftTrigger{sample_viewer(), 11046, "Galaxie", 1, gifts, gifts, false, true}}};
    std::vector<double> micros;
    for (auto _ : state) {
        engine.tick();
        const auto start = std::chrono::steady_clock::now();
        engine->on_live_event(event);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    if (auto wrong = engine.check_queued(micros.size() * gifts, micros.size())) {
        state.SkipWithError(wrong->c_str());
        return;
    }
    report_times(state, micros);
}
BENCHMARK(BM_GiftsOnAQueuedAction)->Arg(1)->Iterations(50000)->UseRealTime();
BENCHMARK(BM_GiftsOnAQueuedAction)->Arg(100)->Iterations(500)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
