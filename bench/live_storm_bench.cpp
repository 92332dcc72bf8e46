// A live's gift storm along the whole road, through the program's own setup step on the headless
// host: a loopback live service (the tests' fake) sends gift and comment frames at a fixed rate;
// the program reads them, relays each to the page and starts its actions. It holds 500: a queued
// sound on every gift, a webhook to a loopback receiver on every rose, a comment command that
// posts to the receiver too, and 497 that these frames do not match.
//
// Per rate: frames sent and read per second and the most frames sent but not yet read; frame
// due → webhook received (p50, p99, max; a frame whose webhook never came counts the time to the
// end of the run), and frame due → step started from the step's own "timestamp" field (a
// millisecond clock); a bare webhook request's cost, for scale; peak resident memory over idle,
// the page's events and script evaluations (the headless host keeps no record of the events, as
// the window host keeps none). Then a burst of 50,000 gifts on the queued action, one or a
// hundred to a frame, and a comment after it: how long until the comment is relayed and routed,
// and until the page shows the engine's state.
//
// Bounded: a run stops sending once the process holds BRIVOL_STORM_CAP_MIB (default 2048) more
// than at idle, and waits 60 s at most for what is still on its way. Sounds go through SDL's disk
// driver into /dev/null; HOME, the data folders and the sound live in a temporary folder removed
// at the end. Other work on the machine shows in the figures; run one case at a time
// (--benchmark_filter) for memory figures of that case alone.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/engine.hpp"
#include "config.hpp"
#include "http.hpp"
#include "live_frames.hpp"
#include "shell/headless_host.hpp"
#include "startup.hpp"
#include "storm.hpp"
#include "support/fake_service.hpp"
#include "support/http_fake.hpp"
#include "support/memory.hpp"

namespace {

using namespace brivol;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bench::Arrivals;
using bench::Clock;
using bench::micros;
using bench::StormPlan;
using testing_support::FakeHttpServer;
using testing_support::FakeService;
using testing_support::resident_bytes;

constexpr auto drain_limit = 60s;
constexpr std::string_view probe_command = "!sonde";
constexpr std::string_view probe_comment = "!sonde coucou";  // no action's trigger holds it

double mib(std::int64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

std::int64_t memory_cap() {
    const char* text = std::getenv("BRIVOL_STORM_CAP_MIB");
    const long long value = text ? std::atoll(text) : 0;
    return (value > 0 ? value : 2048) * 1024 * 1024;
}

// HOME, the data folders and the sound of every run, under one temporary folder.
class StormHome {
public:
    StormHome() {
        std::string pattern = (fs::temp_directory_path() / "brivol-storm-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, root.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        ::setenv("BRIVOL_MINECRAFT_PORT", "0", 1);  // the system picks it: nothing else is held
        sound = root / "Ding.mp3";
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
            "'sine=frequency=880:sample_rate=44100:duration=1' -ac 2 -b:a 128k '" +
            sound.string() + "'";
        if (std::system(command.c_str()) != 0)
            sound.clear();
    }
    ~StormHome() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    fs::path sound;  // empty when ffmpeg failed
};

const StormHome* storm_home = nullptr;

// What the page is handed, counted from the headless host's event sink on its loop thread.
class PageDeliveries {
public:
    void on_event(const EmittedEvent& e) {
        events_.fetch_add(1, std::memory_order_relaxed);
        if (e.event == "actions-status") {
            statuses_.fetch_add(1, std::memory_order_relaxed);
            if (keep_status_) {
                std::lock_guard lock(mutex_);
                last_status_ = e.payload;
            }
            return;
        }
        if (e.event != "server")
            return;
        frames_.fetch_add(1, std::memory_order_relaxed);
        if (e.payload.find(probe_comment) != std::string::npos && !probe_seen_.load())
            probe_seen_.store(Clock::now().time_since_epoch().count());
    }
    // Keeps the last "actions-status" payload; set before the program starts.
    void keep_status() { keep_status_ = true; }
    std::uint64_t events() const { return events_.load(); }
    std::uint64_t statuses() const { return statuses_.load(); }
    std::uint64_t frames() const { return frames_.load(); }  // "server": one per frame read
    std::string last_status() const {
        std::lock_guard lock(mutex_);
        return last_status_;
    }
    std::optional<Clock::time_point> probe_seen() const {
        const auto at = probe_seen_.load();
        if (!at)
            return std::nullopt;
        return Clock::time_point(Clock::duration(at));
    }

private:
    std::atomic<std::uint64_t> events_{0};
    std::atomic<std::uint64_t> statuses_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<Clock::rep> probe_seen_{0};
    bool keep_status_ = false;
    mutable std::mutex mutex_;
    std::string last_status_;
};

// The program as its setup step builds it, on the headless host, connected to a loopback live
// service and holding the streamer's actions; the receiver takes its webhooks.
class StormRoad {
public:
    // `actions` is given the receiver's address.
    StormRoad(std::size_t frames,
              const std::function<std::vector<Action>(const std::string&)>& actions,
              bool keep_status = false)
        : arrivals_(frames) {
        if (keep_status)
            page_.keep_status();
        if (storm_home->sound.empty()) {
            failure_ = "no sound: ffmpeg did not make it";
            return;
        }
        receiver_.set("/webhook", {200, ""});
        receiver_.set("/floor", {200, ""});
        receiver_.set_keep_alive(true);  // as a streamer's webhook server would
        receiver_.set_observer([this](const FakeHttpServer::Seen& s) { arrivals_.on_request(s); });
        const fs::path home = storm_home->root / ("run-" + std::to_string(++runs_));
        fs::create_directories(home / "com.brivol.app" / "sounds");
        fs::copy_file(storm_home->sound, home / "com.brivol.app" / "sounds" / "Ding.mp3");
        ::setenv("BRIVOL_BACKEND_URL", service_.url().c_str(), 1);
        shell_.emplace(AppContext{compiled_config(), nullptr}, home);
        shell_->host().set_event_sink([this](const EmittedEvent& e) { page_.on_event(e); }, false);
        install_app(*shell_);
        auto started = shell_->host().start();
        if (!started) {
            failure_ = started.error().message;
            return;
        }
        if (!service_.wait_for_open(1) || !service_.send_text(bench::live_status_frame()) ||
            !service_.send_text(bench::welcome_frame(actions(webhook_url())))) {
            failure_ = "the program did not connect";
            return;
        }
        const auto limit = Clock::now() + 10s;
        while (page_.frames() < 2 && Clock::now() < limit) std::this_thread::sleep_for(1ms);
        if (page_.frames() < 2)
            failure_ = "the welcome was not read";
    }
    ~StormRoad() { stop_program(); }

    const std::string& failure() const { return failure_; }
    std::string webhook_url(std::string_view path = "/webhook") const {
        return receiver_.base() + std::string(path);
    }
    FakeService& service() { return service_; }
    const PageDeliveries& page() const { return page_; }
    const Arrivals& arrivals() const { return arrivals_; }
    // The script evaluations so far: one per batch and window that shows the program's pages.
    std::size_t evaluations() const { return shell_ ? shell_->host().script_evaluations() : 0; }
    // Whether the page's last "actions-status" is the engine's state now.
    bool page_current() const {
        const auto engine = shell_ ? shell_->state<ActionsEngine>() : nullptr;
        return engine && page_.last_status() == engine->actions_status_json();
    }
    // Ends the program: its connection closes, so a write of the service that waits ends too.
    void stop_program() { shell_.reset(); }

private:
    static inline int runs_ = 0;
    Arrivals arrivals_;
    FakeHttpServer receiver_;
    FakeService service_;
    PageDeliveries page_;
    std::optional<HeadlessShell> shell_;
    std::string failure_;
};

// The 500 actions: the three that storm frames reach, then 497 that they do not.
std::vector<Action> streamer_actions(const std::string& webhook) {
    std::vector<Action> list;
    Action queued = bench::gift_action("file", bench::sound_step("Ding.mp3", true));
    queued.queued = true;
    list.push_back(std::move(queued));
    list.push_back(bench::gift_action("webhook", bench::webhook_step(webhook), bench::rose));
    Action probe = bench::gift_action("sonde", bench::webhook_step(webhook));
    probe.trigger.kind = TriggerKind::Comment;
    probe.trigger.comment = TextMatch::StartsWith;
    probe.trigger.text = std::string(probe_command);
    list.push_back(std::move(probe));
    for (int i = 0; list.size() < 500; ++i) {
        Action a =
            bench::gift_action("action-" + std::to_string(i), bench::sound_step("Ding.mp3", false));
        a.trigger = bench::usual_trigger(i);  // no gift or comment of the storm
        a.cooldown_secs = 5;
        list.push_back(std::move(a));
    }
    return list;
}

// A bare webhook request to the receiver, from the call to its arrival: the part of the road's
// figure that is the request itself.
void measure_request_floor(const StormRoad& road, benchmark::State& state) {
    const auto http =
        std::make_shared<const HttpClient>(HttpClientSettings{.user_agent = "", .time_limit = 10s});
    HttpTransfers transfers;
    std::vector<double> floor;
    for (int i = 0; i < 200; ++i) {
        const auto before = Clock::now();
        boost::asio::io_context io;
        auto failed = boost::asio::co_spawn(
            io, call_webhook(transfers, http, road.webhook_url("/floor"), "username=f"),
            boost::asio::use_future);
        io.run();
        if (failed.get())
            continue;
        if (const auto at = road.arrivals().floor())
            floor.push_back(micros(*at - before));
    }
    state.counters["request_p50_us"] = bench::quantile(floor, 0.5);
    state.counters["request_p99_us"] = bench::quantile(floor, 0.99);
}

// How a run went, sampled every 10 ms from its first frame until its last webhook came or the
// limits passed.
struct RunSample {
    std::int64_t idle = 0;
    std::int64_t peak = 0;          // over idle
    std::uint64_t most_unread = 0;  // sent but not read yet
    std::uint64_t read = 0;         // frames read during the run
    std::uint64_t events = 0;       // handed to the page during the run
    std::uint64_t evaluations = 0;  // the script evaluations they came in
    Clock::time_point start;
    Clock::time_point sent_all;  // when the sender ended
    Clock::time_point end;
    std::optional<Clock::time_point> all_read;
    bool capped = false;
    bool sender_stuck = false;
    bench::SendWaits waiting;  // a write still waiting at the end
};

// Sends the plan and samples until `done` holds once the sender ended, or the limits pass.
RunSample run_storm(StormRoad& road, StormPlan& plan, const std::function<bool()>& done) {
    RunSample s;
    std::this_thread::sleep_for(500ms);  // idle: connected, the welcome routed
    malloc_trim(0);
    s.idle = resident_bytes();
    const std::uint64_t frames_before = road.page().frames();
    const std::uint64_t events_before = road.page().events();
    const std::uint64_t evaluations_before = road.evaluations();
    const auto cap = memory_cap();
    std::atomic<bool> sender_done{false};
    s.start = Clock::now();
    std::thread sender([&] {
        testing_support::on_connection(road.service(),
                                       [&plan](auto& ws) { return bench::send_storm(ws, plan); });
        sender_done = true;
    });
    const auto sending_limit =
        s.start + plan.period * static_cast<Clock::rep>(plan.frames) + drain_limit;
    bool ended = false;
    for (;;) {
        std::this_thread::sleep_for(10ms);
        const auto now = Clock::now();
        const std::int64_t rss = resident_bytes() - s.idle;
        s.peak = std::max(s.peak, rss);
        s.read = road.page().frames() - frames_before;
        const std::uint64_t sent = plan.sent.load();
        s.most_unread = std::max(s.most_unread, sent > s.read ? sent - s.read : 0);
        if (rss > cap) {
            s.capped = true;
            plan.stop = true;
            break;
        }
        if (sender_done && !ended) {
            ended = true;
            s.sent_all = now;
        }
        if (ended && !s.all_read && s.read >= plan.sent.load())
            s.all_read = now;
        if (ended && s.all_read && done())
            break;
        if ((ended && now > s.sent_all + drain_limit) || (!ended && now > sending_limit)) {
            s.sender_stuck = !ended;
            break;
        }
    }
    s.end = Clock::now();
    s.events = road.page().events() - events_before;
    s.evaluations = road.evaluations() - evaluations_before;
    s.waiting = bench::waiting_write(plan, s.end);
    if (!s.sent_all.time_since_epoch().count())
        s.sent_all = s.end;
    // A program that still reads holds the service's write: ending it ends that write.
    road.stop_program();
    sender.join();
    return s;
}

void report_sample(benchmark::State& state, const RunSample& s, const StormPlan& plan) {
    state.counters["idle_mib"] = mib(s.idle);
    state.counters["peak_over_idle_mib"] = mib(s.peak);
    state.counters["capped"] = s.capped;
    state.counters["sender_stuck"] = s.sender_stuck;
    state.counters["frames_sent"] = static_cast<double>(plan.sent.load());
    const auto waits = bench::send_waits(plan, s.waiting);
    state.counters["longest_write_ms"] = micros(waits.longest_write) / 1000;
    state.counters["most_late_ms"] = micros(waits.most_late) / 1000;
    state.counters["most_unread"] = static_cast<double>(s.most_unread);
    state.counters["frames_read"] = static_cast<double>(s.read);
    state.counters["most_queued_kib"] = plan.most_queued / 1024.0;
    const double sent = static_cast<double>(std::max<std::size_t>(1, plan.sent.load()));
    state.counters["events_per_frame"] = static_cast<double>(s.events) / sent;
    state.counters["evaluations_per_frame"] = static_cast<double>(s.evaluations) / sent;
    state.counters["evaluations_per_s"] =
        static_cast<double>(s.evaluations) / (micros(s.end - s.start) / 1e6);
}

void BM_GiftStorm(benchmark::State& state) {
    const auto rate = static_cast<std::size_t>(state.range(0));
    const auto seconds = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        StormPlan plan;
        plan.frames = rate * seconds;
        plan.period = std::chrono::nanoseconds(1s) / rate;
        // Four gifts to a comment.
        const auto is_gift = [](std::size_t i) { return i % 5 != 4; };
        plan.frame = [is_gift](std::size_t i) {
            return is_gift(i) ? bench::gift_frame(i)
                              : bench::comment_frame(i, "Trop bien ce live ! 🔥");
        };
        StormRoad road(plan.frames, streamer_actions);
        if (!road.failure().empty()) {
            state.SkipWithError(road.failure().c_str());
            break;
        }
        measure_request_floor(road, state);
        std::size_t gifts = 0;
        for (std::size_t i = 0; i < plan.frames; ++i) gifts += is_gift(i);
        const auto wall_offset = bench::wall_offset_us();
        const RunSample s =
            run_storm(road, plan, [&] { return road.arrivals().received() >= gifts; });
        report_sample(state, s, plan);

        const auto road_times =
            bench::road_figures(plan, road.arrivals(), s.end, wall_offset, is_gift);
        const double sending_s = micros(s.sent_all - s.start) / 1e6;
        state.counters["rate"] = static_cast<double>(rate);
        state.counters["sent_per_s"] = static_cast<double>(plan.sent.load()) / sending_s;
        state.counters["read_per_s"] = static_cast<double>(s.read) /
                                       (micros((s.all_read ? *s.all_read : s.end) - s.start) / 1e6);
        state.counters["all_read_after_ms"] =
            s.all_read ? micros(*s.all_read - s.sent_all) / 1000 : -1;
        state.counters["webhooks_missing"] = static_cast<double>(road_times.missing);
        state.counters["road_p50_us"] = road_times.p50_us;
        state.counters["road_p99_us"] = road_times.p99_us;
        state.counters["road_max_us"] = road_times.max_us;
        state.counters["step_p50_ms"] = road_times.step_p50_ms;
        state.counters["step_p99_ms"] = road_times.step_p99_ms;
    }
}
BENCHMARK(BM_GiftStorm)
    ->Args({2000, 10})
    ->Args({10000, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A burst of gifts on the queued action (each frame adding one gift, or a hundred: as many runs),
// as fast as the connection takes it, then a comment that the comment command answers: from the
// comment's write to its "server" event, to its webhook, and until the page's last
// "actions-status" is the engine's state (checked every 10 ms); the statuses the page got.
void BM_BurstThenComment(benchmark::State& state) {
    const auto runs = static_cast<std::size_t>(state.range(0));
    const auto per_frame = static_cast<int>(state.range(1));
    const std::size_t burst = runs / static_cast<std::size_t>(per_frame);
    for (auto _ : state) {
        StormPlan plan;
        plan.frames = burst + 1;
        plan.frame = [burst, per_frame](std::size_t i) {
            return i < burst ? bench::gift_frame(i, bench::galaxy, per_frame)
                             : bench::comment_frame(i, probe_comment);
        };
        StormRoad road(plan.frames, streamer_actions, true);
        if (!road.failure().empty()) {
            state.SkipWithError(road.failure().c_str());
            break;
        }
        std::optional<Clock::time_point> current;
        const RunSample s = run_storm(road, plan, [&] {
            if (!road.arrivals().at(burst))
                return false;
            if (!current && road.page_current())
                current = Clock::now();
            return current.has_value();
        });
        report_sample(state, s, plan);
        state.counters["burst_sent_s"] = micros(s.sent_all - s.start) / 1e6;
        const bool comment_sent = plan.sent.load() == plan.frames;
        const auto since_comment = [&](std::optional<Clock::time_point> at) {
            return comment_sent && at ? micros(*at - plan.due[burst]) / 1000 : -1;
        };
        state.counters["comment_relayed_ms"] = since_comment(road.page().probe_seen());
        state.counters["comment_routed_ms"] = since_comment(road.arrivals().at(burst));
        state.counters["page_current_ms"] = since_comment(current);
        state.counters["statuses_delivered"] = static_cast<double>(road.page().statuses());
    }
}
BENCHMARK(BM_BurstThenComment)
    ->Args({50000, 1})
    ->Args({50000, 100})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    StormHome home;
    storm_home = &home;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
