/*
 * Drives the action engine end to end through a harness and checks what can be observed from
 * outside: status snapshots, history, emitted events and messages sent to the service. A test
 * hands the engine a list of actions, then starts runs with live events, run requests or routed
 * service messages, or calls h.run, which returns the run's error text or nullopt on success. Runs
 * end on other threads, so tests wait for a status that satisfies a predicate and then, where
 * extra runs would be wrong, wait a little longer to see that none arrive. History is listed
 * newest first, which many expectations rely on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/routes.hpp"
#include "model/server_message.hpp"
#include "rules/action_texts.hpp"
#include "rules/triggers.hpp"
#include "support/actions_engine_support.hpp"
#include "support/audio_support.hpp"
#include "support/http_fake.hpp"
#include "support/support.hpp"

using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

namespace {

using L = LiveTrigger;

// Sample follow whose cause text is "Léa Martin suit le live"; the tests that compare causes
// depend on that wording.
L follow_event() {
    Trigger t;
    t.kind = TriggerKind::Follow;
    return sample_live_trigger(t);
}

}  // namespace

// Pins the exact JSON text, field order included. The action without steps succeeds and is logged
// with a null error, while the one that fails is logged with its message; b ran last, so it comes
// first.
TEST(ActionsEngine, StatusJson) {
    EngineHarness h;
    EXPECT_EQ(ActionsStatus_to_json(h.engine->build_actions_status()),
              R"({"running":[],"queued":[],"history":[]})");
    EXPECT_EQ(h.run(make_action("a", {}), follow_event()), std::nullopt);
    // A random step with no options is accepted in an action and fails only when it is run.
    EXPECT_EQ(h.run(make_action("b", {Step{Step::Random{}}}), follow_event()),
              "Aucune possibilité à tirer au sort.");
    EXPECT_EQ(ActionsStatus_to_json(h.engine->build_actions_status()),
              R"({"running":[],"queued":[],"history":[)"
              R"({"name":"b","cause":"Léa Martin suit le live","at_ms":1700000000000,)"
              R"("error":"Aucune possibilité à tirer au sort."},)"
              R"({"name":"a","cause":"Léa Martin suit le live","at_ms":1700000000000,)"
              R"("error":null}]})");
    // Every run emits twice: listed as running, then in the history.
    std::lock_guard lock(h.mutex);
    // Two runs with two emissions each make 4. This is an ASSERT because the lines below index
    // into the list.
    ASSERT_EQ(h.events.size(), 4u);
    EXPECT_EQ(h.events[0].first, "actions-status");
    EXPECT_EQ(h.events[0].second,
              R"({"running":[{"action_id":"a","name":"a","cause":"Léa Martin suit le live"}],)"
              R"("queued":[],"history":[]})");
}

TEST(ActionsEngine, HistoryKeepsThirty) {
    EngineHarness h;
    // Runs are named "0" to "30", so the thirty-first pushes out the oldest, "0". That leaves "30"
    // at the front and "1" at the back.
    for (int i = 0; i < 31; ++i) h.run(make_action(std::to_string(i), {}), follow_event());
    const auto status = h.engine->build_actions_status();
    ASSERT_EQ(status.history.size(), 30u);
    EXPECT_EQ(status.history.front().name, "30");
    EXPECT_EQ(status.history.back().name, "1");
}

TEST(ActionsEngine, Cooldowns) {
    // The cooldown is in seconds. The times are offsets from the start of the case and must not
    // decrease, since the loop below advances by their differences. The last field is the number
    // of runs that should be accepted.
    struct Case {
        std::uint32_t cooldown;
        std::vector<std::chrono::milliseconds> at;
        std::size_t runs;
    };
    // The bound is inclusive: with 5 s, an event at 4900 ms is discarded and one at 5000 ms runs.
    // In the last case the event at 3000 ms is discarded, and the one at 7000 ms runs because it
    // is measured from 0, not from 3000.
    const Case cases[] = {
        {0, {0ms, 0ms, 0ms}, 3},       {5, {0ms, 4900ms}, 1},         {5, {0ms, 5000ms}, 2},
        {5, {0ms, 3000ms, 5000ms}, 2}, {5, {0ms, 3000ms, 7000ms}, 2},  // a discarded run does not
                                                                       // prolong the cooldown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cooldown << " s, " << c.at.size() << " events");
        EngineHarness h;
        Action action = make_action("a", {delay_step(0)});
        action.cooldown_secs = c.cooldown;
        h.engine->replace_actions({action});
        auto last = 0ms;
        for (auto at : c.at) {
            // Advancing takes a step, not an absolute time: offsets 0, 3000 and 5000 become steps
            // of 0, 3000 and 2000 ms.
            h.advance(at - last);
            last = at;
            h.engine->on_live_event(follow_event());
        }
        // Reaching the expected count only proves there are enough runs. The second wait must time
        // out to prove that there is not one too many.
        ASSERT_TRUE(h.wait_history(c.runs));
        EXPECT_FALSE(h.wait_status(
            [&](const ActionsStatus& s) { return s.history.size() > c.runs; }, 200ms));
    }
}

// One event worth three gifts asks for three runs of both actions. Without a cooldown g gets 3;
// for s the first run starts the 10 s cooldown and the other two are discarded, so 3 + 1 = 4 in
// total.
TEST(ActionsEngine, GiftRunsPassTheCooldownOneByOne) {
    EngineHarness h;
    Action gifts = make_action("g", {delay_step(0)}, TriggerKind::Gift);
    // Copied from gifts, so the two actions differ only in id, name and cooldown.
    Action slow = gifts;
    slow.id = "s";
    slow.name = "s";
    slow.cooldown_secs = 10;
    h.engine->replace_actions({gifts, slow});
    L event{L::Gift{GiftTrigger{sample_viewer(), 1, "Rose", 1, 3, 3, false, false}}};
    h.engine->on_live_event(event);
    ASSERT_TRUE(h.wait_history(4));
    EXPECT_FALSE(h.wait_status([](const ActionsStatus& s) { return s.history.size() > 4; }, 200ms));
    // The comparison adds 0 or 1 per entry. With 4 entries in total, 3 for g leaves exactly one
    // for s.
    std::size_t of_g = 0;
    for (const auto& log : h.engine->build_actions_status().history) of_g += log.name == "g";
    EXPECT_EQ(of_g, 3u);
}

// Three events reach a queued action: one run starts and the other two must be seen waiting, then
// the three must end without ever overlapping.
TEST(ActionsEngine, QueuedRunsOneAtATime) {
    EngineHarness h;
    // Long enough that a loaded machine still delivers a snapshot of the first run.
    Action action = make_action("q", {delay_step(600)});
    action.queued = true;
    h.engine->replace_actions({action});
    for (int i = 0; i < 3; ++i) h.engine->on_live_event(follow_event());
    // The wait returns the snapshot that matched, so the checks below look at one consistent state
    // rather than asking the engine again.
    const auto busy = h.wait_status([](const ActionsStatus& s) { return s.running.size() == 1; });
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->queued.size(), 2u);
    EXPECT_EQ(busy->queued[0], (ActionRun{"q", "q", "Léa Martin suit le live"}));
    // The predicate also stops on a violation. If two runs overlap, the wait ends early with a
    // non-zero running count and the check below fails, instead of the overlap passing unseen.
    const auto end = h.wait_status(
        [](const ActionsStatus& s) { return s.running.size() > 1 || s.history.size() == 3; });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->running.size(), 0u);  // never two at once
}

// The runs of one event wait together; the status lists each, in the order accepted, and the
// worker still takes them one by one.
TEST(ActionsEngine, TheRunsOfOneGiftWaitInTurn) {
    EngineHarness h;
    Action action = make_action("q", {delay_step(150)}, TriggerKind::Gift);
    action.queued = true;
    h.engine->replace_actions({action});
    // A different nickname gives the second event its own cause text, which is the only thing that
    // tells its run apart from the first three.
    TriggerUser other = sample_viewer();
    other.nickname = "Noé";
    const L three{L::Gift{GiftTrigger{sample_viewer(), 1, "Rose", 1, 3, 3, false, false}}};
    const L one{L::Gift{GiftTrigger{other, 1, "Rose", 1, 1, 1, false, false}}};
    h.engine->on_live_event(three);
    h.engine->on_live_event(one);
    const ActionRun a{"q", "q", describe_live_trigger(three)};
    const ActionRun b{"q", "q", describe_live_trigger(one)};
    // Three runs from the first event and one from the second make 4: one running and three
    // waiting.
    const auto busy = h.wait_status(
        [](const ActionsStatus& s) { return s.running.size() == 1 && s.queued.size() == 3; });
    ASSERT_TRUE(busy);
    EXPECT_EQ(*busy, (ActionsStatus{{a}, {a, a, b}, {}}));
    // The engine is asked again here, so this holds only while the first run is still inside its
    // 150 ms delay and the state has not moved on.
    EXPECT_EQ(h.engine->actions_status_json(), ActionsStatus_to_json(*busy));
    const auto end = h.wait_status(
        [](const ActionsStatus& s) { return s.running.size() > 1 || s.history.size() == 4; });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->running.size(), 0u);
    std::vector<std::string> causes;
    for (const auto& log : end->history) causes.push_back(log.cause);
    // Newest first, so the run accepted last, b, leads and the three runs of the first gift
    // follow.
    EXPECT_EQ(causes, (std::vector<std::string>{b.cause, a.cause, a.cause, a.cause}));
}

// Renewed while they wait, the queued runs keep their events, their counts and their order.
TEST(ActionsEngine, RenewedWaitingRunsKeepTheirEventsAndOrder) {
    // The events are worth 3, 1 and 1 runs, so five runs are accepted: one starts and four wait.
    // The renewal happens while those four are queued, and the causes in the history then show
    // whether anything was lost, repeated or reordered.
    EngineHarness h;
    Action action = make_action("q", {delay_step(150)}, TriggerKind::Gift);
    action.queued = true;
    h.engine->replace_actions({action});
    // Kept for the whole test, because the expected causes are computed from these same events at
    // the end.
    std::vector<L> events;
    for (const std::string name : {"Noé", "Inès", "Jules"}) {
        TriggerUser user = sample_viewer();
        user.nickname = name;
        // Longer than the small buffer inside a string, so the text lives on the heap and a
        // renewal has real storage to carry over.
        user.avatar =
            "https://example.com/avatars/" + name + "/a-path-longer-than-a-short-string.jpeg";
        // Only the first event is worth several runs, so the renewal meets a repeated event as
        // well as single ones.
        const std::uint32_t gifts = events.empty() ? 3 : 1;
        events.push_back(L{L::Gift{GiftTrigger{user, 1, "Rose", 1, gifts, gifts, false, false}}});
    }
    for (const auto& event : events) h.engine->on_live_event(event);
    ASSERT_TRUE(h.wait_status(
        [](const ActionsStatus& s) { return s.running.size() == 1 && s.queued.size() == 4; }));
    h.engine->renew_waiting_runs();
    h.engine->renew_waiting_runs();  // again, renewed ones
    const auto end = h.wait_status([](const ActionsStatus& s) { return s.history.size() == 5; });
    ASSERT_TRUE(end);
    std::vector<std::string> causes;
    for (const auto& log : end->history) causes.push_back(log.cause);
    const auto cause = [&](std::size_t i) { return describe_live_trigger(events[i]); };
    // Read from the oldest end this is event 0 three times, then 1, then 2: the order in which
    // they were accepted.
    EXPECT_EQ(causes, (std::vector<std::string>{cause(2), cause(1), cause(0), cause(0), cause(0)}));
}

// The payload written from the queued runs' texts is the record's own text.
TEST(ActionsEngine, StatusTextFromQueuedTexts) {
    const ActionRun plain{"a1", "Pluie", "Zoé a envoyé Rose"};
    // The quote in the id and the line break in the cause must be escaped in JSON, so a piece that
    // was escaped twice or not at all would show up as a difference.
    const ActionRun quoted{"a\"2", "« Ding »", "ligne\nsuivante"};
    const ActionLog done{"Pluie", "Zoé a envoyé Rose", 1700000000000, std::nullopt};
    const ActionLog failed{"Ding", "test", 0, "Aucun son choisi."};
    // A queued entry pairs a run with the number of times it stands in the queue, as one event can
    // account for several identical runs.
    struct Case {
        std::vector<ActionRun> running;
        std::vector<std::pair<ActionRun, std::uint32_t>> queued;
        std::vector<ActionLog> history;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{plain}, {}, {done}},
        {{}, {{plain, 1}}, {}},
        {{plain, quoted}, {{quoted, 3}, {plain, 1}, {quoted, 2}}, {failed, done}},
    };
    for (const auto& c : cases) {
        ActionsStatus status{c.running, {}, c.history};
        std::vector<std::shared_ptr<const ActionRun>> running;
        for (const auto& run : c.running) running.push_back(std::make_shared<const ActionRun>(run));
        std::vector<std::string> texts;
        for (const auto& [run, count] : c.queued) {
            texts.push_back(ActionRun_to_json(run));
            // Expands the counts for the record: {quoted, 3}, {plain, 1}, {quoted, 2} becomes six
            // separate entries.
            status.queued.insert(status.queued.end(), count, run);
        }
        std::vector<QueuedText> queued;
        for (std::size_t i = 0; i < texts.size(); ++i)
            queued.push_back({texts[i], c.queued[i].second});
        // The buffer starts with other text, so equality below also proves that the writer
        // replaces the contents rather than appending to them.
        std::string out = "ce qui était là";
        ActionsStatus_to_json(out, running, queued, c.history);
        EXPECT_EQ(out, ActionsStatus_to_json(status));
    }
    // A piece may hold several runs' texts, joined by commas, and be repeated.
    const std::string joined = ActionRun_to_json(plain) + "," + ActionRun_to_json(quoted);
    // The joined piece stands for two runs, so a count of 5 gives 10 entries, plus the single one
    // after it: 11. The range of counts goes from no repetition at all to a long one.
    for (const std::uint32_t count : {1u, 2u, 5u, 8u, 1000u}) {
        ActionsStatus status;
        for (std::uint32_t i = 0; i < count; ++i) {
            status.queued.push_back(plain);
            status.queued.push_back(quoted);
        }
        // A last run after the repeated piece checks the comma between two pieces, not only those
        // between repetitions.
        status.queued.push_back(quoted);
        const std::string single = ActionRun_to_json(quoted);
        const std::vector<QueuedText> queued = {{joined, count}, {single, 1}};
        std::string out;
        ActionsStatus_to_json(out, {}, queued, {});
        EXPECT_EQ(out, ActionsStatus_to_json(status)) << count;
    }
}

// However the texts were accepted and taken, the snapshot's pieces list every waiting run in
// order, across blocks.
TEST(ActionsEngine, QueuedTextsListEveryWaitingRun) {
    QueuedTexts texts;
    std::vector<ActionRun> waiting;
    std::size_t pushed = 0;
    const auto push = [&](std::uint32_t count) {
        const std::size_t n = pushed++;
        // The running number makes the texts distinct, so a swapped or skipped run is noticed. The
        // padding goes from 0 to 240 characters in steps of 40, so texts of uneven length meet the
        // block boundaries.
        const ActionRun run{"a", "Pluie",
                            "don n° " + std::to_string(n) + std::string(n % 7 * 40, 'x')};
        texts.push_back(ActionRun_to_json(run), count);
        waiting.insert(waiting.end(), count, run);
    };
    const auto check = [&] {
        std::vector<QueuedText> pieces;
        // Reads the queue through a snapshot, which leaves the queue itself unchanged for the
        // pushes and pops that follow.
        const auto snapshot = texts.snapshot();
        snapshot.texts(pieces);
        std::string out;
        ActionsStatus_to_json(out, {}, pieces, {});
        EXPECT_EQ(out, ActionsStatus_to_json(ActionsStatus{{}, waiting, {}}));
        // There may be fewer pieces than runs, since a piece can cover several, but never more. An
        // empty queue must therefore give no piece at all.
        EXPECT_LE(pieces.size(), waiting.size());
    };
    // Takes single runs, not whole entries: an entry pushed with a count of 3 still stands for 2
    // after one pop. It stops at empty, so pop_front is not called on an empty queue.
    const auto pop = [&](std::size_t n) {
        for (std::size_t i = 0; i < n && !waiting.empty(); ++i) {
            texts.pop_front();
            waiting.erase(waiting.begin());
        }
    };
    check();
    // A round adds at least 1500 runs and takes at most 765 + 1, so the backlog grows and the
    // front and back move through different blocks. In even rounds, one push in eleven has a count
    // from 1 to 5.
    for (int round = 0; round < 6; ++round) {
        // Every other round, runs accepted one by one only.
        for (int i = 0; i < 1500; ++i) push(round % 2 == 0 && i % 11 == 0 ? 1 + i % 5 : 1);
        check();
        pop(700 + round * 13);
        check();
        pop(1);
        check();
    }
    // Drains to exactly empty, then goes on with the same object, to show that it can be filled
    // again after its last run was taken.
    pop(waiting.size());
    check();
    push(3);
    pop(1);
    check();
    // Two runs of the last entry are still waiting here, so clear meets an entry that was partly
    // taken.
    texts.clear();
    waiting.clear();
    check();
}

// The run queue keeps its order across segments as it grows and drains, over and over, and
// every item it took leaves it once: popped, cleared, swapped away or with the queue.
TEST(ActionsEngine, RunQueueKeepsOrderAndEndsEveryItem) {
    // Static because the member functions of a local class cannot use the ordinary local variables
    // of the function around it.
    static int alive = 0;
    struct Item {
        std::string text;  // long enough to live on the heap
        explicit Item(int n) : text("run " + std::to_string(n) + std::string(40, '.')) { ++alive; }
        // The moved-from item is still destroyed later, so a move has to count as one more
        // construction for the balance to come out at zero. Copying is deleted, so the queue can
        // only move its items.
        Item(Item&& other) noexcept : text(std::move(other.text)) { ++alive; }
        Item(const Item&) = delete;
        ~Item() { --alive; }
    };
    {
        PopulatedQueue<Item> queue;
        int next_in = 0;
        int next_out = 0;
        // The bursts go from nothing to 60000, so the queue passes through tiny, empty and very
        // large steps. They add up to 65023 items; the final drain leaves 3 of them.
        for (const int burst : {1, 0, 17, 5000, 3, 60000, 0, 2}) {
            for (int i = 0; i < burst; ++i) queue.push_back(Item(next_in++));
            ASSERT_EQ(queue.size(), static_cast<std::size_t>(next_in - next_out));
            // Drains all but a few, so that the next burst starts in a half-used segment.
            while (queue.size() > 3) {
                // The expected item is a temporary that ends with this statement, so it does not
                // disturb the count of living items checked after the drain.
                ASSERT_EQ(queue.front().text, Item(next_out).text);
                queue.pop_front();
                ++next_out;
            }
            // Items already popped must be destroyed by now, not merely skipped: only those still
            // queued may be alive.
            ASSERT_EQ(alive, static_cast<int>(queue.size()));
        }
        PopulatedQueue<Item> other;
        // The three remaining items move to the other queue with their order intact, and the
        // emptied queue must stay usable, which the next 1000 pushes show.
        other.swap(queue);
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(other.front().text, Item(next_out).text);
        for (int i = 0; i < 1000; ++i) queue.push_back(Item(i));
        // Ends the three swapped items, leaving exactly the 1000 in the first queue. Those are
        // left there on purpose, so that the end of the scope tests the destructor.
        other.clear();
        EXPECT_EQ(alive, 1000);
    }
    EXPECT_EQ(alive, 0);
}

// Gift actions that name their gifts and those that do not start in list order for one gift.
TEST(ActionsEngine, NamedAndOtherGiftActionsRunInListOrder) {
    EngineHarness h;
    const auto gift_action = [](std::string id, GiftMatch match, std::vector<std::int64_t> ids) {
        Action action = make_action(std::move(id), {delay_step(1)}, TriggerKind::Gift);
        // Queued, so the runs finish in the order they were accepted and the history can stand for
        // the starting order.
        action.queued = true;
        action.trigger.gift = match;
        action.trigger.gift_ids = std::move(ids);
        return action;
    };
    // Names gift 7 and would match the first event, so its absence from the result shows that
    // being disabled wins.
    Action off = gift_action("off", GiftMatch::Specific, {7});
    off.enabled = false;
    Action plenty = gift_action("plenty", GiftMatch::MinDiamonds, {});
    plenty.trigger.min_diamonds = 1;
    // Actions that name gifts alternate with those that do not, so grouping them by kind would
    // change the order. The list 1, 7, 1, 7 repeats its ids, yet one gift 7 must start "seven"
    // only once.
    h.engine->replace_actions({gift_action("any", GiftMatch::Any, {}),
                               gift_action("seven", GiftMatch::Specific, {1, 7, 1, 7}), off,
                               gift_action("nine", GiftMatch::Specific, {9}), plenty,
                               gift_action("also-seven", GiftMatch::Specific, {7})});
    const auto gift = [](std::int64_t id) {
        return L{L::Gift{GiftTrigger{sample_viewer(), id, "Rose", 1, 1, 1, false, false}}};
    };
    h.engine->on_live_event(gift(7));
    h.engine->on_live_event(gift(9));
    h.engine->on_live_event(gift(3));
    // Gift 7 starts any, seven, plenty and also-seven; gift 9 starts any, nine and plenty; gift 3
    // starts any and plenty: 4 + 3 + 2 = 9.
    const auto done = h.wait_history(9);
    ASSERT_TRUE(done);
    std::vector<std::string> names;
    // Walks the history backwards to turn newest first into starting order.
    for (auto it = done->history.rbegin(); it != done->history.rend(); ++it)
        names.push_back(it->name);
    EXPECT_EQ(names, (std::vector<std::string>{"any", "seven", "plenty", "also-seven", "any",
                                               "nine", "plenty", "any", "plenty"}));
}

// Without the queued flag, a second event does not wait for the first run. The 300 ms delay keeps
// both alive long enough to be seen together.
TEST(ActionsEngine, ImmediateRunsOverlap) {
    EngineHarness h;
    h.engine->replace_actions({make_action("i", {delay_step(300)})});
    h.engine->on_live_event(follow_event());
    h.engine->on_live_event(follow_event());
    const auto both = h.wait_status([](const ActionsStatus& s) { return s.running.size() == 2; });
    ASSERT_TRUE(both);
    EXPECT_EQ(both->running[0], both->running[1]);  // same cause: each end removes one
    const auto done = h.wait_history(2);
    ASSERT_TRUE(done);
    // The two entries are equal, so removing by value could take both at once or leave one behind;
    // none may remain after both have ended.
    EXPECT_TRUE(done->running.empty());
}

TEST(ActionsEngine, ClearQueueLetsTheRunningOneFinish) {
    EngineHarness h;
    Action action = make_action("q", {delay_step(300)});
    action.queued = true;
    h.engine->replace_actions({action});
    // One run starts and two wait, and only those two may be dropped by the clearing below.
    for (int i = 0; i < 3; ++i) h.engine->on_live_event(follow_event());
    ASSERT_TRUE(h.wait_status([](const ActionsStatus& s) { return s.running.size() == 1; }));
    h.engine->empty_action_queue();
    EXPECT_TRUE(h.engine->build_actions_status().queued.empty());
    ASSERT_TRUE(h.wait_history(1));
    // Twice the 300 ms delay: a waiting run that survived the clearing would have finished within
    // this time.
    EXPECT_FALSE(h.wait_status([](const ActionsStatus& s) { return s.history.size() > 1; }, 600ms));
    // An empty queue still emits.
    const auto before = [&] {
        // The lock is released when the lambda returns, so it is free again while the engine emits
        // in the next call.
        std::lock_guard lock(h.mutex);
        return h.events.size();
    }();
    h.engine->empty_action_queue();
    std::lock_guard lock(h.mutex);
    // Nothing is running or waiting any more, so the single new event can only come from the
    // clearing itself.
    EXPECT_EQ(h.events.size(), before + 1);
}

// A live event passes over the disabled action and the one without steps. The latter leaves no
// history entry, unlike an empty action handed straight to h.run.
TEST(ActionsEngine, WhatStartsWhat) {
    EngineHarness h;
    Action disabled = make_action("off", {delay_step(0)});
    disabled.enabled = false;
    Action empty = make_action("empty", {});
    Action on = make_action("on", {delay_step(0)});
    h.engine->replace_actions({disabled, empty, on});
    h.engine->on_live_event(follow_event());
    ASSERT_TRUE(h.wait_history(1));
    EXPECT_FALSE(h.wait_status([](const ActionsStatus& s) { return s.history.size() > 1; }, 200ms));
    EXPECT_EQ(h.engine->build_actions_status().history[0].name, "on");
    // Run requests ignore enabled and the pause, not an empty step list or an unknown id.
    h.engine->set_actions_paused(true);
    // Dropped because of the pause. If it ran, "on" would add a third entry and the wait for more
    // than two would succeed.
    h.engine->on_live_event(follow_event());
    h.engine->on_run_request("empty");
    h.engine->on_run_request("nobody");
    h.engine->on_run_request("off");
    ASSERT_TRUE(h.wait_history(2));
    EXPECT_FALSE(h.wait_status([](const ActionsStatus& s) { return s.history.size() > 2; }, 200ms));
    // Of the three requests only "off" adds a run. The empty action and the unknown id are passed
    // over without an error entry.
    EXPECT_EQ(h.engine->build_actions_status().history[0].name, "off");
}

TEST(ActionsEngine, TestRunsLeaveNoCooldown) {
    EngineHarness h;
    Action action = make_action("c", {delay_step(0)});
    action.cooldown_secs = 60;
    action.enabled = false;
    // A run started by hand works although the action is disabled. It must not start the 60 s
    // cooldown either: the clock is not advanced, so the event below would otherwise be discarded
    // and the second entry would never come.
    EXPECT_EQ(h.run(action, sample_live_trigger(action.trigger)), std::nullopt);
    action.enabled = true;
    h.engine->replace_actions({action});
    h.engine->on_live_event(follow_event());
    EXPECT_TRUE(h.wait_history(2));
}

TEST(ActionsEngine, ReplacingTheListKeepsRunningSteps) {
    EngineHarness h;
    h.engine->replace_actions(
        {make_action("r", {delay_step(200), Step{Step::Timer{TimerOp::Add, 5}}})});
    h.engine->on_live_event(follow_event());
    ASSERT_TRUE(h.wait_status([](const ActionsStatus& s) { return s.running.size() == 1; }));
    // Empties the list during the 200 ms delay, before the timer step is reached. The run must
    // keep its own hold on the steps, as looking them up again by id would find nothing.
    h.engine->replace_actions({});
    ASSERT_TRUE(h.wait_history(1));
    const auto sent = h.sent_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (ClientMessage{ClientMessage::Timer{TimerOp::Add, 5}}));
}

TEST(ActionsEngine, StepFailures) {
    EngineHarness h;
    const std::string loop =
        "Trop d'actions se lancent les unes les autres : il y a sans doute une boucle.";
    // The outcome is the exact text shown to the user, or nullopt when the step succeeds.
    struct Case {
        Step step;
        std::optional<std::string> outcome;
    };
    const Case cases[] = {
        {Step{Step::Sound{"", 100, false}}, "Aucun son choisi."},
        {Step{Step::Key{KeyCombo{"", true, false, false, "A"}, 0, 0}}, "Aucune touche choisie."},
        {Step{Step::Key{KeyCombo{"keya", false, false, false, ""}, 0, 0}},
         "Touche non prise en charge : keya"},
        {Step{Step::Key{KeyCombo{"ShiftRight", false, false, false, ""}, 0, 0}},
         "Touche non prise en charge : ShiftRight"},
        {Step{Step::Webhook{"HTTP://example.com"}},
         "L'adresse du webhook doit commencer par http:// ou https://"},
        {Step{Step::Webhook{"ftp://example.com"}},
         "L'adresse du webhook doit commencer par http:// ou https://"},
        {Step{Step::Webhook{"http:/example.com"}},
         "L'adresse du webhook doit commencer par http:// ou https://"},
        {Step{Step::Webhook{""}}, "L'adresse du webhook doit commencer par http:// ou https://"},
        {Step{Step::Random{}}, "Aucune possibilité à tirer au sort."},
        {Step{Step::Random{{Step{Step::RunAction{"missing"}}}}},
         "L'action à lancer n'existe plus."},
        {Step{Step::RunAction{"missing"}}, "L'action à lancer n'existe plus."},
        {Step{Step::Wheel{}}, "La roue n'a aucune part."},
        {Step{Step::Minecraft{"say hi"}},
         "Minecraft n'est pas connecté : ouvre ton monde avec le mod Brivol (page Jeux)."},
        {delay_step(0), std::nullopt},
        {Step{Step::Timer{TimerOp::Set, 10}}, std::nullopt},
        {Step{Step::Counter{CounterOp::Remove, 3}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(short_text(c.step));
        EXPECT_EQ(h.run(make_action("x", {c.step}), follow_event()), c.outcome);
    }
    // Exactly the two successful service steps have sent something; the failing steps before them
    // left no message behind.
    EXPECT_EQ(h.sent_messages(), (std::vector<ClientMessage>{
                                     ClientMessage{ClientMessage::Timer{TimerOp::Set, 10}},
                                     ClientMessage{ClientMessage::Counter{CounterOp::Remove, 3}}}));
    // The first failing step ends the run.
    EXPECT_EQ(h.run(make_action("x", {Step{Step::Random{}}, Step{Step::Timer{TimerOp::Add, 1}}}),
                    follow_event()),
              "Aucune possibilité à tirer au sort.");
    // Still 2, so the timer step placed after the failing one was never reached.
    EXPECT_EQ(h.sent_messages().size(), 2u);
    // Service down: timer and counter fail, nothing is sent.
    h.connected->store(false);
    EXPECT_EQ(h.run(make_action("x", {Step{Step::Timer{TimerOp::Add, 1}}}), follow_event()),
              "Serveur Brivol injoignable : le timer n'a pas changé.");
    EXPECT_EQ(h.run(make_action("x", {Step{Step::Counter{CounterOp::Add, 1}}}), follow_event()),
              "Serveur Brivol injoignable : le compteur n'a pas changé.");
    // The connection flag is true again, so this failure comes from the closed queue alone: a send
    // that is refused must be reported like a lost connection, not taken as a success.
    h.connected->store(true);
    h.close_queue();  // the queue's receiving end is gone
    EXPECT_EQ(h.run(make_action("x", {Step{Step::Timer{TimerOp::Add, 1}}}), follow_event()),
              "Serveur Brivol injoignable : le timer n'a pas changé.");
    (void)loop;
}

// Before any link to the service exists, a counter step must fail with the same message as when
// the connection is down.
TEST(ActionsEngine, NoServiceLinkYet) {
    EngineHarness::Options options;
    options.link = false;
    EngineHarness h(options);
    EXPECT_EQ(h.run(make_action("x", {Step{Step::Counter{CounterOp::Add, 1}}}), follow_event()),
              "Serveur Brivol injoignable : le compteur n'a pas changé.");
}

TEST(ActionsEngine, NestingStopsAtDepthThree) {
    EngineHarness h;
    const std::string loop =
        "Trop d'actions se lancent les unes les autres : il y a sans doute une boucle.";
    // A runs A: depths 0, 1, 2 and 3 start, the step at depth 3 fails.
    Action a = make_action("a", {Step{Step::Timer{TimerOp::Add, 1}}, Step{Step::RunAction{"a"}}});
    // The first action is passed to h.run directly, but the nested ones are found by id in the
    // engine's list, so the list has to be set first.
    h.engine->replace_actions({a});
    EXPECT_EQ(h.run(a, follow_event()), loop);
    // One timer message from each of the depths 0, 1, 2 and 3; the run that would be depth 4 is
    // refused before it can send.
    EXPECT_EQ(h.sent_messages().size(), 4u);
    // Random adds no depth: a chain of three through random steps still reaches depth 3.
    Action b = make_action("b", {Step{Step::Random{{Step{Step::RunAction{"c"}}}}}});
    Action c = make_action("c", {Step{Step::Random{{Step{Step::RunAction{"d"}}}}}});
    Action d = make_action("d", {Step{Step::Random{{Step{Step::RunAction{"e"}}}}}});
    Action e = make_action("e", {Step{Step::Random{{Step{Step::Wheel{}}}}}});
    // The chain puts b at depth 0, c at 1, d at 2 and e at 3.
    h.engine->replace_actions({b, c, d, e});
    EXPECT_EQ(h.run(b, follow_event()), loop);  // the wheel at depth 3, even without slices
    // Same chain with a plain delay at its end: depth 3 itself is allowed, and only a step that
    // would nest further is refused there.
    h.engine->replace_actions({b, c, d, make_action("e", {delay_step(0)})});
    EXPECT_EQ(h.run(b, follow_event()), std::nullopt);
}

TEST(ActionsEngine, WheelLabelsAndUnreachableService) {
    EngineHarness h;
    h.connected->store(false);
    Action named = make_action("n", {delay_step(0)});
    named.name = "  Danse  ";
    Action unnamed = make_action("u", {Step{Step::Sound{"cri.mp3", 100, false}}});
    unnamed.name = "Nouvelle action";
    Action no_steps = make_action("z", {});
    no_steps.name = "";
    h.engine->replace_actions({named, unnamed, no_steps});
    // The labels are blank except for the long one, so the others must be derived from the step
    // that the slice would run.
    Step::Wheel wheel;
    wheel.slices = {
        WheelSlice{"", std::nullopt},
        WheelSlice{"", Step{Step::RunAction{"n"}}},
        WheelSlice{"", Step{Step::RunAction{"u"}}},
        WheelSlice{"", Step{Step::RunAction{"z"}}},
        WheelSlice{"", Step{Step::RunAction{"gone"}}},
        WheelSlice{"", Step{Step::Timer{TimerOp::Add, 90}}},
        WheelSlice{"\t" + std::string(30, 'x'), std::nullopt},
        WheelSlice{" ", Step{Step::Webhook{""}}},
    };
    // The service is unreachable: nothing is sent, the lock is given back at once, and the
    // winner's step still runs. Ten spins in a row take no time.
    for (int i = 0; i < 10; ++i) {
        // The winner is drawn at random, so any slice's result is acceptable: success, or the
        // error belonging to one of these steps.
        const auto outcome = h.run(make_action("w", {Step{wheel}}), follow_event());
        EXPECT_TRUE(!outcome || *outcome == "L'action à lancer n'existe plus." ||
                    *outcome == "Aucun son choisi." ||
                    *outcome == "Serveur Brivol injoignable : le timer n'a pas changé." ||
                    *outcome == "L'adresse du webhook doit commencer par http:// ou https://" ||
                    outcome->starts_with("Le son"))
            << *outcome;
    }
    // A lock left held by one of the ten spins would make later wheels wait, so it must be free
    // once the runs have ended.
    EXPECT_FALSE(h.engine->wheel_lock().held());
    EXPECT_TRUE(h.sent_messages().empty());
    const auto list = h.engine->actions();
    // No step gives "Rien". An action's name is trimmed, but "Nouvelle action" counts as unnamed
    // and its sound step is described instead. An empty action and an unknown id both fall back to
    // "Action", and 90 s reads as 1 min 30 s. The given label loses its tab and is then cut from
    // 30 to 24 characters.
    EXPECT_EQ(wheel_labels(*list, wheel.slices),
              (std::vector<std::string>{"Rien", "Danse", "Son « cri »", "Action", "Action",
                                        "Timer +1 min 30 s", std::string(24, 'x'), "Webhook"}));
}

// The one test where timing is the point: spins 10.3 s apart, the winner 6.3 s after its spin.
TEST(ActionsEngine, WheelSpinsWaitForEachOther) {
    EngineHarness h;
    Step::Wheel wheel;
    // A single slice makes the draw certain, so the messages can be compared exactly.
    wheel.slices = {WheelSlice{"Gagné", Step{Step::Counter{CounterOp::Add, 1}}}};
    h.engine->replace_actions({make_action("w", {Step{wheel}})});
    h.engine->on_live_event(follow_event());
    h.engine->on_live_event(follow_event());
    // The second winner's step comes at about 10.3 + 6.3 = 16.6 s, so this needs a far longer
    // limit than the other waits.
    ASSERT_TRUE(h.wait_status([](const ActionsStatus& s) { return s.history.size() == 2; }, 30s));
    const auto sent = h.sent_messages();
    ASSERT_EQ(sent.size(), 4u);
    const auto spin = ClientMessage{ClientMessage::Wheel{WheelSpin{0, {"Gagné"}, 0}}};
    const auto counter = ClientMessage{ClientMessage::Counter{CounterOp::Add, 1}};
    // The second spin comes after the first winner's counter, although both events arrived
    // together.
    EXPECT_EQ(sent, (std::vector<ClientMessage>{spin, counter, spin, counter}));
    std::lock_guard lock(h.mutex);
    // Milliseconds from message a to message b, by the time they were read.
    const auto ms = [&](std::size_t a, std::size_t b) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(h.sent_at[b] - h.sent_at[a])
            .count();
    };
    // Each time is taken when the harness reads the message off the queue, up to some
    // milliseconds after the engine sent it and started its wait: a late first read shortens
    // what follows it.
    constexpr long read_late = 100;
    // With the allowance the lower bounds are 6200 and 10200 ms. The upper bounds leave about a
    // second for a slow machine.
    EXPECT_GE(ms(0, 1), 6300 - read_late);
    EXPECT_LT(ms(0, 1), 7300);
    EXPECT_GE(ms(0, 2), 10300 - read_late);
    EXPECT_LT(ms(0, 2), 11300);
    EXPECT_GE(ms(2, 3), 6300 - read_late);
}

// Queued runs finish in acceptance order, so the history tells which messages started a run.
TEST(ActionsEngine, RoutesTheServiceMessages) {
    using S = ServerMessage;
    EngineHarness h;
    // The routes get the engine alone, and messages are dispatched directly, so no connection is
    // needed to test them.
    const FrameRoutes routes = make_frame_routes({.engine = h.engine});
    Action a = make_action("a", {delay_step(0)});
    a.queued = true;
    // Held by pointer, so a welcome message can also arrive without a snapshot, as the end of the
    // test does.
    auto welcome = std::make_unique<Welcome>();
    welcome->account.username = "Ma.Chaine";
    welcome->controls.actions_paused = true;
    welcome->actions = {a};
    routes.dispatch(S{S::Welcome{std::move(welcome)}});
    // Checked right after dispatch without waiting: the welcome's list, name and pause take effect
    // before the call returns.
    EXPECT_EQ(*h.engine->actions(), std::vector<Action>{a});
    EXPECT_EQ(h.engine->streamer_name(), "Ma.Chaine");
    EXPECT_TRUE(h.engine->actions_paused());

    // A name other than the sample viewer's, so the history can tell a live trigger from a run
    // request.
    const L zoe{L::Follow{TriggerUser{"Zoé", "zoe", 7, std::nullopt, {}}}};
    routes.dispatch(S{S::Trigger{zoe}});    // paused: no run
    routes.dispatch(S{S::RunAction{"a"}});  // a run request runs all the same
    routes.dispatch(S{S::RunAction{"gone"}});
    routes.dispatch(S{S::Controls{LiveControls{false, true, true}}});
    EXPECT_FALSE(h.engine->actions_paused());
    routes.dispatch(S{S::Trigger{zoe}});
    // Of the two triggers and two run requests, one trigger was paused and one request named an
    // unknown action, which leaves 2 runs.
    const auto status = h.wait_history(2);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->history.size(), 2u);
    EXPECT_EQ(status->history[0].cause, "Zoé suit le live");
    EXPECT_EQ(status->history[1].cause, "Léa Martin suit le live");  // the action's sample

    // Logging out forgets the streamer's name but keeps the actions, so the list is still there
    // afterwards.
    routes.dispatch(S{S::LoggedOut{}});
    EXPECT_EQ(h.engine->streamer_name(), "");
    EXPECT_EQ(h.engine->actions()->size(), 1u);
    // Replaces the list as a whole and keeps the order received: b comes first although a was
    // there before.
    routes.dispatch(S{S::Actions{{make_action("b", {}), a}}});
    ASSERT_EQ(h.engine->actions()->size(), 2u);
    EXPECT_EQ(h.engine->actions()->front().id, "b");

    // Takes the lock only for the count, so it is not held while a dispatch makes the engine emit.
    const auto emitted = [&] {
        std::lock_guard lock(h.mutex);
        return h.events.size();
    };
    const auto before = emitted();
    routes.dispatch(S{S::ClearActionQueue{}});
    EXPECT_EQ(emitted(), before + 1);
    // A welcome without its snapshot changes nothing.
    routes.dispatch(S{S::Welcome{}});
    EXPECT_EQ(h.engine->actions()->size(), 2u);
    EXPECT_FALSE(h.engine->actions_paused());
}

// What a sound step plays reaches the output: SDL's disk driver writes the mixed samples.
TEST(ActionsEngine, SoundStepsReachTheAudioOutput) {
    TempDir dir;
    const auto output = dir.path / "out.raw";
    // The driver has to be chosen before the audio thread starts and opens its output.
    use_disk_driver(output);
    const auto folder = dir.path / "sounds";
    std::filesystem::create_directory(folder);
    // A constant level of 0.5 for 0.4 s at 48000 Hz, which makes both the peak and the length of
    // the output predictable.
    lavfi_file(folder / "Ding.wav", "aevalsrc=0.5:s=48000:d=0.4", "-c:a pcm_s16le");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // step tries to decode it.
    std::ofstream(folder / "texte.mp3") << "pas un son";
    {
        EngineHarness::Options options;
        options.sounds = folder;
        options.audio = spawn_audio_thread();
        // The options are moved in so that the audio sender goes to the harness. The end of this
        // block then ends it, which has to happen before the output file is read.
        EngineHarness h(std::move(options));
        struct Case {
            Step::Sound step;
            std::optional<std::string> outcome;
        };
        // A missing file is named without its extension. A path that leaves the sounds folder, or
        // a blank name, is refused with a different message that repeats the name as given.
        const Case cases[] = {
            {{"Ding.wav", 50, true}, std::nullopt},
            {{"absent.wav", 100, true}, "Le son « absent » n'existe plus."},
            {{"../out.raw", 100, true}, "Son introuvable : ../out.raw"},
            {{" ", 100, true}, "Son introuvable :  "},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.step.sound);
            EXPECT_EQ(h.run(make_action("s", {Step{c.step}}), follow_event()), c.outcome);
        }
        const auto unreadable =
            h.run(make_action("s", {Step{Step::Sound{"texte.mp3", 100, true}}}), follow_event());
        ASSERT_TRUE(unreadable);
        EXPECT_TRUE(unreadable->starts_with("Ce fichier son n'est pas lisible (")) << *unreadable;
    }
    // The engine was the audio thread's last sender: the thread has closed the file.
    ASSERT_TRUE(audio_released());
    // Only one of the sounds could play, so the output must hold 48000 * 0.4 = 19200 loud frames
    // at 0.5 * 50 / 100 = 0.25. A second playback would go far beyond the tolerance of 100.
    const Span heard = loud_span(disk_samples(output), 2);
    EXPECT_NEAR(heard.peak, 0.25f, 0.001f);  // volume 50 halves the level
    EXPECT_NEAR(static_cast<double>(heard.loud), 48000 * 0.4, 100.0);
}

// Webhooks waiting on a server that never answers hold back no sound step: the step's file read
// and its playback go on while they wait.
TEST(ActionsEngine, SilentWebhooksDoNotDelayASoundStep) {
    TempDir dir;
    use_disk_driver(dir.path / "out.raw");
    const auto folder = dir.path / "sounds";
    std::filesystem::create_directory(folder);
    lavfi_file(folder / "Ding.wav", "aevalsrc=0.5:s=48000:d=0.2", "-c:a pcm_s16le");
    // Declared outside the block so that it outlives the harness and keeps the webhook connections
    // open until the engine is gone.
    SilentHttpServer silent;
    {
        EngineHarness::Options options;
        options.sounds = folder;
        options.audio = spawn_audio_thread();
        options.http_limit = std::chrono::minutes(5);  // far past the wait below
        EngineHarness h(std::move(options));
        // Shared by the twelve runs, which start without going through the engine's action list.
        const auto hook = std::make_shared<const Action>(
            make_action("hook", {Step{Step::Webhook{silent.base() + "/hook"}}}));
        constexpr std::size_t webhooks = 12;  // more than the fast pool has threads
        for (std::size_t i = 0; i < webhooks; ++i)
            h.engine->spawn_run_task(EngineRun{hook, follow_event()});
        // The sound step must not start until the server has accepted the twelve connections;
        // otherwise it could slip in before the webhooks block anything.
        ASSERT_TRUE(silent.wait_accepted(webhooks, std::chrono::seconds(10)));
        EXPECT_EQ(
            h.run(make_action("s", {Step{Step::Sound{"Ding.wav", 100, true}}}), follow_event()),
            std::nullopt);
        // All twelve are still waiting after the sound has succeeded, so the sound did not get its
        // turn because a webhook ended.
        EXPECT_EQ(h.engine->build_actions_status().running.size(), webhooks);
    }
    ASSERT_TRUE(audio_released());
}
