// Requests to the live service: written for the service (the session's work per frame) and read
// from the interface's text (server_send's work per call), on realistic messages.
#include "model/client_message.hpp"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

using namespace brivol;

namespace {

using M = ClientMessage;

// An action of a dozen steps, with a nested random step and a wheel.
Action sample_action() {
    Action a;
    a.id = "0f8a6c2e-4b1d-4c55-9d0e-7c3b2a1f9e10";
    a.name = "Rose : son, touche et roue";
    a.trigger.kind = TriggerKind::Gift;
    a.trigger.gift = GiftMatch::Specific;
    a.trigger.gift_ids = {5655, 5827, 6064};
    a.trigger.who = UserMatch::Only;
    a.trigger.groups = {ViewerGroup::Subscriber, ViewerGroup::Moderator};
    a.trigger.users = {"zoe.live", "max_du_92"};
    a.steps = {
        Step{Step::Sound{"applause.mp3", 80, true}},
        Step{Step::Key{KeyCombo{"KeyF", true, false, false, "Ctrl + F"}, 50, 2}},
        Step{Step::Delay{1500}},
        Step{Step::Timer{TimerOp::Add, 30}},
        Step{Step::Counter{CounterOp::Add, 1}},
        Step{Step::Random{
            {Step{Step::Sound{"a.mp3", 100, false}}, Step{Step::Sound{"b.mp3", 100, false}}}}},
        Step{Step::Webhook{"https://example.org/hook?user={user}&gift={gift}"}},
        Step{Step::Minecraft{"summon minecraft:creeper ~ ~ ~\nsay Merci {nickname} !"}},
        Step{Step::Wheel{{WheelSlice{"Gage", Step{Step::RunAction{"action-2"}}},
                          WheelSlice{"Rien", std::nullopt},
                          WheelSlice{"+30 s", Step{Step::Timer{TimerOp::Add, 30}}}}}},
        Step{Step::RunAction{"action-3"}},
    };
    a.queued = true;
    a.cooldown_secs = 10;
    a.folder = "Cadeaux";
    return a;
}

// A design of 40 text and shape elements.
Design sample_design() {
    Design d;
    d.id = "design-1";
    d.name = "Mon overlay";
    d.width = 1080;
    d.height = 1920;
    // Over the forty elements x goes from -200 to 190, so the first twenty carry a negative
    // number, and y goes from 0 to 780.
    for (int i = 0; i < 40; ++i) {
        Element e;
        e.id = "el-" + std::to_string(i);
        e.name = "Élément " + std::to_string(i);
        e.x = i * 10 - 200;
        e.y = i * 20;
        e.w = 300;
        e.h = 80;
        // Odd indexes get text and even ones a shape, twenty of each, so a design holds both kinds
        // of content in turn.
        if (i % 2)
            e.content.value = TextBox{"Merci {nickname} pour le cadeau !", TextStyle{}};
        else
            e.content.value = brivol::Shape{};
        d.elements.push_back(std::move(e));
    }
    return d;
}

// Ten messages of ten different kinds, from a two-field Timer to the whole of sample_action.
// SaveDesign is not among them: it is measured only by BM_WriteSaveDesign. Adding or removing a
// message changes what one iteration of both mix benchmarks does, so their times are then no
// longer comparable with earlier ones.
std::vector<ClientMessage> sample_requests() {
    M::Usage usage;
    // Thirty distinct keys, "page.0.open" to "page.29.open", with counts from 0 to 203. The map is
    // filled here because its entries come from a loop, then the message is moved into the list
    // below.
    for (int i = 0; i < 30; ++i) usage.events["page." + std::to_string(i) + ".open"] = i * 7u;
    return {
        {M::Timer{TimerOp::Add, 30}},
        {M::Counter{CounterOp::Remove, 5}},
        {M::Wheel{WheelSpin{0, {"Gage", "Rien", "+30 s", "Chanson"}, 2}}},
        {M::Simulate{LiveTrigger{LiveTrigger::Comment{
            TriggerUser{"Zoé", "zoe.live", 7281937461, "https://p16.example/a.jpeg", {}},
            "Coucou tout le monde \"ça va\" ?"}}}},
        {M::SaveLikeCounter{}},
        {M::SaveScreenAlerts{}},
        {M::SaveAction{sample_action()}},
        {std::move(usage)},
        {M::SetControls{LiveControls{true, false, false}}},
        {M::Stats{StatsQuery{12, std::nullopt, 1765000000, 1765900000}}},
    };
}

// Why `text` does not read back as `message`, or none.
std::optional<std::string> misread(const std::string& text, const ClientMessage& message) {
    auto read = ClientMessage_from_json(text);
    if (!read)
        return read.error().message + " in " + text;
    // A text can parse without error and still have lost or changed a field; comparing the whole
    // message catches that.
    if (*read != message)
        return "read back differently: " + text;
    return std::nullopt;
}

// Each message is written and read back once before the timing starts, so that no speed is
// reported for output the reader does not accept. The return leaves before the timing loop, and
// the benchmark shows as an error.
void write_all(benchmark::State& state, const std::vector<ClientMessage>& messages) {
    for (const auto& m : messages)
        if (auto wrong = misread(ClientMessage_to_json(m), m)) {
            state.SkipWithError(wrong->c_str());
            return;
        }
    // Counted from the texts written and summed over all iterations, so it goes to
    // SetBytesProcessed as it is. BM_ReadRequestMix instead holds the size of one pass and
    // multiplies it by the iterations.
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& m : messages) {
            // A new string is made for each message, so its allocation and release are part of the
            // measured time.
            auto text = ClientMessage_to_json(m);
            bytes += text.size();
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * messages.size()));
}

void BM_WriteRequestMix(benchmark::State& state) {
    write_all(state, sample_requests());
}

void BM_WriteTimerStep(benchmark::State& state) {
    // The outer braces are the vector and the inner ones its single message, so one iteration is
    // one item.
    write_all(state, {{M::Timer{TimerOp::Add, 30}}});
}

void BM_WriteSaveAction(benchmark::State& state) {
    write_all(state, {{M::SaveAction{sample_action()}}});
}

void BM_WriteSaveDesign(benchmark::State& state) {
    write_all(state, {{M::SaveDesign{sample_design()}}});
}

// The interface's text, "type" last as a store may build it, read as server_send reads it.
void BM_ReadRequestMix(benchmark::State& state) {
    std::vector<std::string> texts;
    std::size_t size = 0;
    const auto requests = sample_requests();
    for (const auto& m : requests) {
        std::string t = ClientMessage_to_json(m);
        // The cut relies on the writer putting "type" first. For {"type":"x","data":1}, 21
        // characters long, the comma is at 11: the 8 characters after it are "data":1, the 10
        // before it, without the brace, are "type":"x", and the result is {"data":1,"type":"x"}. A
        // text with no comma has nothing to swap and stays as written.
        std::size_t end = t.find(',');
        if (end != std::string::npos)  // move "type" to the end
            t = "{" + t.substr(end + 1, t.size() - end - 2) + "," + t.substr(1, end - 1) + "}";
        // Checks the reordered text, not the writer's, so a wrong cut above stops the benchmark
        // before any timing.
        if (auto wrong = misread(t, m)) {
            state.SkipWithError(wrong->c_str());
            return;
        }
        size += t.size();
        texts.push_back(std::move(t));
    }
    for (auto _ : state) {
        // A break in the inner loop leaves only that loop, so the failing text is remembered here
        // and dealt with once the pass has ended.
        const std::string* unread = nullptr;
        for (const auto& t : texts) {
            auto m = ClientMessage_from_json(t);
            if (!m) {
                unread = &t;
                break;
            }
            benchmark::DoNotOptimize(m);
        }
        if (unread) {
            // The failed result went out of scope with the inner loop, so the text is read once
            // more to get its error message.
            state.SkipWithError(ClientMessage_from_json(*unread).error().message.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

}  // namespace

BENCHMARK(BM_WriteRequestMix);
BENCHMARK(BM_WriteTimerStep);
BENCHMARK(BM_WriteSaveAction);
BENCHMARK(BM_WriteSaveDesign);
BENCHMARK(BM_ReadRequestMix);

BENCHMARK_MAIN();
