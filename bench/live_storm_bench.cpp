// A live's gift storm along the whole road. Two roads:
// - BM_LiveRoad: the real program, its GTK host and page on an Xvfb display of the bench's own,
//   against a loopback live service (the tests' fake) whose welcome holds a live's actions: on
//   every gift a sound that does not wait for its end (thousands overlap) and a webhook to a
//   loopback receiver, and on a galaxy (one gift in a hundred) a queued sound played to its end.
//   Per rate: frame due → webhook received and → step started (the step's own "timestamp"
//   field), webhooks missing, whether the program held the service back; the resident memory of
//   every process (main, WebKit's web and network processes) warm (after a first gift), at the
//   peak and 10 s after the last webhook, over warm; CPU per 1,000 events of each process.
// - BM_GiftStorm and BM_BurstThenComment: the program's own setup step on the headless host (no
//   page): 500 actions, a sound that does not wait on every gift, a queued sound on every gift, a
//   webhook on every rose, a comment command that posts to the receiver too, and 496 that these
//   frames do not match. Per rate: frames sent and read per second and the most frames sent but
//   not yet read; frame due → webhook received (p50, p99, max; a frame whose webhook never came
//   counts the time to the end of the run), and → step started; a bare webhook request's cost,
//   for scale; peak resident memory over idle, the page's events and script evaluations. Then a
//   burst of 50,000 gifts on the queued action, one or a hundred to a frame, and a comment after
//   it: how long until the comment is relayed and routed, and until the page shows the engine's
//   state.
//
// A busy PC: run it under taskset with BRIVOL_STORM_BUSY=N, and N threads of its own spin on the
// same CPUs (the program that BM_LiveRoad starts inherits them). Bounded: a run stops sending
// once the processes hold BRIVOL_STORM_CAP_MIB (default 2048) more than at idle, and waits 60 s
// at most for what is still on its way. Sounds go through SDL's disk driver into /dev/null; HOME,
// the data folders and the sound live in a temporary folder removed at the end. Other work on the
// machine shows in the figures; run one case at a time (--benchmark_filter) for memory figures of
// that case alone.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/engine.hpp"
#include "app/startup.hpp"
#include "config.hpp"
#include "live_frames.hpp"
#include "platform/http.hpp"
#include "shell/headless_host.hpp"
#include "storm.hpp"
#include "support/fake_service.hpp"
#include "support/http_fake.hpp"
#include "support/memory.hpp"
#include "support/processes.hpp"
#include "support/program_support.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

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
using testing_support::TempDir;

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
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::setenv(name, root.path.c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        ::setenv("BRIVOL_MINECRAFT_PORT", "0", 1);  // the system picks it: nothing else is held
        sound = root.path / "Ding.mp3";
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
            "'sine=frequency=880:sample_rate=44100:duration=1' -ac 2 -b:a 128k '" +
            sound.string() + "'";
        if (std::system(command.c_str()) != 0)
            sound.clear();
    }
    TempDir root;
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
        const fs::path home = storm_home->root.path / ("run-" + std::to_string(++runs_));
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

// The 500 actions: the four that storm frames reach, then 496 that they do not.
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
    list.push_back(bench::gift_action("son", bench::sound_step("Ding.mp3", false)));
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
        asio::io_context io;
        auto sent = asio::co_spawn(
            io, call_webhook(transfers, http, road.webhook_url("/floor"), "username=f"),
            asio::use_future);
        io.run();
        if (!sent.get())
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

// The processes under `root`, itself first.
std::vector<pid_t> process_tree(pid_t root) {
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const pid_t child : testing_support::child_processes(tree[i])) tree.push_back(child);
    return tree;
}

// Per kind of process (main, WebKit's web and network processes): resident bytes and CPU ticks.
struct ProcessFigures {
    std::array<std::int64_t, 3> resident{};
    // Of it, what the process holds, without its libraries' code pages that a storm reads in.
    std::array<std::int64_t, 3> anonymous{};
    std::array<std::int64_t, 3> ticks{};
    std::int64_t total() const { return resident[0] + resident[1] + resident[2]; }
    std::int64_t anonymous_total() const { return anonymous[0] + anonymous[1] + anonymous[2]; }
};
constexpr std::array<const char*, 3> process_kinds = {"main", "web", "network"};

ProcessFigures process_figures(pid_t root) {
    ProcessFigures out;
    for (const pid_t pid : process_tree(root)) {
        const fs::path proc = fs::path("/proc") / std::to_string(pid);
        std::string comm;
        std::getline(std::ifstream(proc / "comm"), comm);
        const std::size_t kind = comm.starts_with("WebKitWebProces")   ? 1
                                 : comm.starts_with("WebKitNetworkPr") ? 2
                                                                       : 0;
        std::ifstream status(proc / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:"))
                out.resident[kind] += std::atoll(line.c_str() + 6) * 1024;
            else if (line.starts_with("RssAnon:"))
                out.anonymous[kind] += std::atoll(line.c_str() + 8) * 1024;
        std::string stat;
        std::getline(std::ifstream(proc / "stat"), stat);
        const auto end = stat.rfind(')');
        long long user = 0;
        long long system = 0;
        if (end != std::string::npos &&
            std::sscanf(stat.c_str() + end + 1,
                        " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &user,
                        &system) == 2)
            out.ticks[kind] += user + system;
    }
    return out;
}

// The real program on a display of the bench's own, connected to a loopback live service that
// holds a live's actions; the receiver takes its webhooks.
class LiveRoad {
public:
    explicit LiveRoad(std::size_t frames) : arrivals_(frames) {
        receiver_.set("/webhook", {200, ""});
        receiver_.set_keep_alive(true);  // as a streamer's webhook server would
        receiver_.set_observer([this](const FakeHttpServer::Seen& s) { arrivals_.on_request(s); });
        const fs::path home = storm_home->root.path / ("live-" + std::to_string(++runs_));
        fs::create_directories(home / "data" / "com.brivol.app" / "sounds");
        fs::copy_file(storm_home->sound, home / "data" / "com.brivol.app" / "sounds" / "Ding.mp3");
        program_.emplace(BRIVOL_PROGRAM, display_.name(), home,
                         std::map<std::string, std::string>{
                             {"BRIVOL_BACKEND_URL", service_.url()},
                             {"SDL_AUDIODRIVER", "disk"},
                             {"SDL_DISKAUDIOFILE", "/dev/null"},
                             {"BRIVOL_MINECRAFT_PORT", "0"},
                             {"TMPDIR", home.string()},
                         });
        if (!service_.wait_for_open(1) || !service_.send_text(bench::live_status_frame()) ||
            !service_.send_text(bench::welcome_frame(
                bench::live_actions("Ding.mp3", receiver_.base() + "/webhook")))) {
            failure_ = "the program did not connect";
            return;
        }
        if (!program_->wait_for({"brivol-trace: call main"}, std::chrono::seconds(60)))
            failure_ = "the page did not load";
    }
    const std::string& failure() const { return failure_; }
    FakeService& service() { return service_; }
    const Arrivals& arrivals() const { return arrivals_; }
    ProcessFigures figures() {
        program_->drain();
        return process_figures(program_->pid());
    }
    // Ends the program: its connection closes, so a write of the service that waits ends too.
    void stop_program() { program_.reset(); }

private:
    static inline int runs_ = 0;
    testing_support::XvfbDisplay display_;
    Arrivals arrivals_;
    FakeHttpServer receiver_;
    FakeService service_;
    std::optional<testing_support::Program> program_;
    std::string failure_;
};

// Sends the plan on the live road; samples every 100 ms until every gift's webhook came (or the
// limits passed), then until 10 s after the last one.
void BM_LiveRoad(benchmark::State& state) {
    const auto rate = static_cast<std::size_t>(state.range(0));
    const auto seconds = static_cast<std::size_t>(state.range(1));
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (auto _ : state) {
        StormPlan plan;
        plan.frames = 1 + rate * seconds;  // the first gift warms the road up
        plan.period = std::chrono::nanoseconds(1s) / rate;
        plan.frame = [](std::size_t i) { return bench::storm_gift_frame(i + 1); };
        LiveRoad road(plan.frames + 1);
        if (!road.failure().empty()) {
            state.SkipWithError(road.failure().c_str());
            break;
        }
        std::this_thread::sleep_for(5s);  // the page settles
        // One gift, as the warm program: what a first sound and webhook bring in.
        StormPlan first;
        first.frames = 1;
        first.frame = [](std::size_t) { return bench::storm_gift_frame(1); };
        testing_support::on_connection(road.service(),
                                       [&first](auto& ws) { return bench::send_storm(ws, first); });
        std::this_thread::sleep_for(10s);
        const ProcessFigures warm = road.figures();
        const auto wall_offset = bench::wall_offset_us();
        plan.frame = [](std::size_t i) { return bench::storm_gift_frame(i + 2); };
        plan.frames = rate * seconds;
        const auto cap = memory_cap();
        std::atomic<bool> sender_done{false};
        const auto start = Clock::now();
        std::thread sender([&] {
            testing_support::on_connection(
                road.service(), [&plan](auto& ws) { return bench::send_storm(ws, plan); });
            sender_done = true;
        });
        ProcessFigures peak = warm;
        ProcessFigures now = warm;
        bool capped = false;
        std::optional<Clock::time_point> sent_all;
        const auto sample = [&] {
            now = road.figures();
            for (std::size_t k = 0; k < 3; ++k)
                peak.resident[k] = std::max(peak.resident[k], now.resident[k]);
            peak.ticks = now.ticks;
            capped = capped || now.total() - warm.total() > cap;
        };
        // Arrivals are indexed by the frame's number, which the frames above shifted by two.
        const auto received = [&] { return road.arrivals().received(); };
        for (;;) {
            std::this_thread::sleep_for(100ms);
            sample();
            if (capped) {
                plan.stop = true;
                break;
            }
            if (sender_done && !sent_all)
                sent_all = Clock::now();
            if (sent_all &&
                (received() >= plan.sent.load() + 1 || Clock::now() > *sent_all + drain_limit))
                break;
            if (!sent_all && Clock::now() > start +
                                                plan.period * static_cast<Clock::rep>(plan.frames) +
                                                drain_limit) {
                plan.stop = true;
                break;
            }
        }
        const ProcessFigures storm = now;
        const auto last = road.arrivals().last();
        if (!capped && last) {
            const auto after = *last + 10s;
            while (Clock::now() < after) {
                std::this_thread::sleep_for(100ms);
                sample();
            }
        }
        const ProcessFigures after = now;
        const auto end = Clock::now();
        road.stop_program();
        sender.join();
        // Frame i of the plan is the frame numbered i + 2.
        StormPlan shifted;
        shifted.frames = plan.frames + 2;
        shifted.due.assign(plan.frames + 2, Clock::time_point{});
        for (std::size_t i = 0; i < plan.sent.load(); ++i) shifted.due[i + 2] = plan.due[i];
        shifted.sent = plan.sent.load() + 2;
        const auto road_times = bench::road_figures(shifted, road.arrivals(), end, wall_offset,
                                                    [&](std::size_t i) { return i >= 2; });
        const double events = static_cast<double>(std::max<std::size_t>(1, plan.sent.load()));
        state.counters["rate"] = static_cast<double>(rate);
        state.counters["capped"] = capped;
        state.counters["frames_sent"] = static_cast<double>(plan.sent.load());
        state.counters["held_back"] = plan.most_queued >= 64 * 1024;
        state.counters["most_queued_kib"] = plan.most_queued / 1024.0;
        state.counters["webhooks_missing"] = static_cast<double>(road_times.missing);
        state.counters["road_p50_ms"] = road_times.p50_us / 1000;
        state.counters["road_p99_ms"] = road_times.p99_us / 1000;
        state.counters["step_p50_ms"] = road_times.step_p50_ms;
        state.counters["step_p99_ms"] = road_times.step_p99_ms;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::string kind = process_kinds[k];
            state.counters[kind + "_warm_mib"] = mib(warm.resident[k]);
            state.counters[kind + "_peak_over_warm_mib"] = mib(peak.resident[k] - warm.resident[k]);
            state.counters[kind + "_after_over_warm_mib"] =
                mib(after.resident[k] - warm.resident[k]);
            state.counters[kind + "_anonymous_after_over_warm_mib"] =
                mib(after.anonymous[k] - warm.anonymous[k]);
            state.counters[kind + "_cpu_ms_per_1000"] =
                1e6 * static_cast<double>(storm.ticks[k] - warm.ticks[k]) / hz / events;
        }
        state.counters["all_after_over_warm_mib"] = mib(after.total() - warm.total());
        state.counters["all_anonymous_after_over_warm_mib"] =
            mib(after.anonymous_total() - warm.anonymous_total());
    }
}
BENCHMARK(BM_LiveRoad)
    ->Args({5000, 20})
    ->Args({10000, 20})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    StormHome home;
    storm_home = &home;
    const char* busy = std::getenv("BRIVOL_STORM_BUSY");
    bench::BusyLoops loops(busy ? static_cast<unsigned>(std::max(0, std::atoi(busy))) : 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
