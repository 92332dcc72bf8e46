#pragma once

// A live's gift storm for the storm benchmark and the storm stub of
// scripts/measure-live-load.sh: its frames, their paced sending by the tests' fake live service,
// and what the webhooks they start tell a receiver. Each frame's viewer handle is "p" and the
// frame's sequence number: the webhook step sends it back as the form field "username", so the
// receiver knows which frame started the step.

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/record.hpp"
#include "model/server_message.hpp"
#include "support/fake_service_streams.hpp"
#include "support/http_fake.hpp"

namespace brivol::bench {

constexpr std::int64_t rose = 5655;
constexpr std::int64_t galaxy = 11046;

// A viewer among a live's few thousand, named after the frame that carries it.
inline std::string storm_user(std::uint64_t seq) {
    const std::string viewer = std::to_string(seq % 5000);
    return R"({"nickname":"Spectateur )" + viewer + R"(","handle":"p)" + std::to_string(seq) +
           R"(","user_id":)" + std::to_string(7000000 + seq % 5000) +
           R"(,"avatar":"https://p16.example.com/)" + viewer + R"(.jpeg"})";
}

// `gifts` at once: an action on every gift runs that many times (100 at most).
inline std::string gift_frame(std::uint64_t seq, std::int64_t gift_id = rose, int gifts = 1) {
    const std::string count = std::to_string(gifts);
    return R"({"type":"trigger","data":{"type":"gift","data":{"user":)" + storm_user(seq) +
           R"(,"gift_id":)" + std::to_string(gift_id) +
           R"(,"name":"Rose","diamonds":1,"new_gifts":)" + count + R"(,"combo_total":)" + count +
           R"(,"streakable":false,"combo_ended":true}}})";
}

// A storm's gift: a galaxy among a hundred roses.
inline std::string storm_gift_frame(std::uint64_t seq) {
    return gift_frame(seq, seq % 100 == 0 ? galaxy : rose);
}

// A viewer of the storm as the model holds one.
inline TriggerUser storm_viewer(std::uint64_t seq) {
    const std::string viewer = std::to_string(seq % 5000);
    return TriggerUser{"Spectateur " + viewer,
                       "p" + std::to_string(seq),
                       7000000 + seq % 5000,
                       "https://p16.example.com/" + viewer + ".jpeg",
                       {}};
}

inline std::string like_frame(std::uint64_t seq) {
    return json::to_json(ServerMessage{ServerMessage::Trigger{LiveTrigger{
        LiveTrigger::Likes{storm_viewer(seq), 15, static_cast<std::int64_t>(1000 + seq)}}}});
}

inline std::string join_frame(std::uint64_t seq) {
    return json::to_json(
        ServerMessage{ServerMessage::Trigger{LiveTrigger{LiveTrigger::Join{storm_viewer(seq)}}}});
}

// A live's usual mix: gifts (a galaxy among a hundred of them), comments, likes and joins.
inline bool mixed_is_gift(std::uint64_t seq) {
    return seq % 10 < 4;
}
inline std::string mixed_frame(std::uint64_t seq);

inline std::string comment_frame(std::uint64_t seq, std::string_view text) {
    return R"({"type":"trigger","data":{"type":"comment","data":{"user":)" + storm_user(seq) +
           R"(,"text":")" + std::string(text) + R"("}}})";
}

inline std::string mixed_frame(std::uint64_t seq) {
    switch (seq % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
            // Counted among the gifts: at 200 frames a second, one frame in a hundred would be
            // two galaxies a second for a queue that plays one one-second sound at a time.
            return gift_frame(seq, (seq / 10 * 4 + seq % 10) % 100 == 0 ? galaxy : rose);
        case 4:
        case 5:
        case 6:
            return comment_frame(seq, "Trop bien ce live ! 🔥");
        case 7:
        case 8:
            return like_frame(seq);
        default:
            return join_frame(seq);
    }
}

// The service follows the streamer's live already: the program's watcher has nothing to ask
// TikTok.
inline std::string live_status_frame() {
    return R"({"type":"status","data":{"state":"connected","username":"streamer","room_id":"7345"}})";
}

inline std::string welcome_frame(std::vector<Action> actions) {
    auto w = std::make_unique<Welcome>();
    w->email = "streamer@example.com";
    w->account = {7123456789, "streamer", "La Streameuse", "https://p16.example.com/a.jpeg"};
    w->overlay_base_url = "https://overlay.example.com";
    w->overlay_key = "k3y0v3rl4y";
    w->actions = std::move(actions);
    return json::to_json(ServerMessage{ServerMessage::Welcome{std::move(w)}});
}

inline Action gift_action(std::string id, Step step, std::optional<std::int64_t> only_gift = {}) {
    Action a;
    a.id = id;
    a.name = std::move(id);
    if (only_gift) {
        a.trigger.gift = GiftMatch::Specific;
        a.trigger.gift_ids = {*only_gift};
    }
    a.steps = {std::move(step)};
    return a;
}

inline Step sound_step(std::string sound, bool wait) {
    return Step{Step::Sound{std::move(sound), 100, wait}};
}

inline Step webhook_step(std::string url) {
    return Step{Step::Webhook{std::move(url)}};
}

// A live's actions on the storm's gifts: on every gift a sound that does not wait for its end
// and a webhook to `webhook`; on a galaxy, a queued sound played to its end, one at a time.
inline std::vector<Action> live_actions(const std::string& sound, const std::string& webhook) {
    Action queued = gift_action("file", sound_step(sound, true), galaxy);
    queued.queued = true;
    return {gift_action("son", sound_step(sound, false)),
            gift_action("webhook", webhook_step(webhook)), std::move(queued)};
}

// The busy loops of a streamer's PC (the game, the encoder): `count` threads that spin on the
// CPUs the process may use until they are destroyed.
class BusyLoops {
public:
    explicit BusyLoops(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The value of `name` in a form body, still percent-encoded.
inline std::optional<std::string_view> form_value(std::string_view body, std::string_view name) {
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t end = std::min(body.find('&', at), body.size());
        const std::string_view field = body.substr(at, end - at);
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == '=')
            return field.substr(name.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

inline std::optional<std::int64_t> form_number(std::string_view body, std::string_view name,
                                               std::string_view prefix = {}) {
    auto value = form_value(body, name);
    if (!value || !value->starts_with(prefix))
        return std::nullopt;
    value->remove_prefix(prefix.size());
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    if (ec != std::errc{} || end != value->data() + value->size())
        return std::nullopt;
    return n;
}

// The frame that started a webhook step, from its form body.
inline std::optional<std::uint64_t> frame_of(std::string_view body) {
    const auto seq = form_number(body, "username", "p");
    if (!seq || *seq < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(*seq);
}

// The q-quantile (0 to 1) of `values`, which it sorts; 0 when empty.
inline double quantile(std::vector<double>& values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

using Clock = std::chrono::steady_clock;

inline double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

inline std::int64_t wall_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What the webhook receiver saw: per frame, when its webhook came and the step's own clock.
class Arrivals {
public:
    explicit Arrivals(std::size_t frames) : at_(frames), stamp_ms_(frames) {}

    // On the receiver's thread.
    void on_request(const testing_support::FakeHttpServer::Seen& seen) {
        const auto now = Clock::now().time_since_epoch().count();
        if (seen.target == "/floor") {
            floor_.store(now);
            return;
        }
        const auto seq = frame_of(seen.body);
        if (!seq || *seq >= at_.size())
            return;
        at_[*seq].store(now, std::memory_order_relaxed);
        stamp_ms_[*seq].store(form_number(seen.body, "timestamp").value_or(0),
                              std::memory_order_relaxed);
        last_.store(now, std::memory_order_relaxed);
        received_.fetch_add(1, std::memory_order_release);
    }
    std::size_t received() const { return received_.load(std::memory_order_acquire); }
    std::optional<Clock::time_point> at(std::size_t seq) const { return time(at_[seq]); }
    std::int64_t stamp_ms(std::size_t seq) const { return stamp_ms_[seq].load(); }
    std::optional<Clock::time_point> last() const { return time(last_); }
    std::optional<Clock::time_point> floor() const { return time(floor_); }

private:
    static std::optional<Clock::time_point> time(const std::atomic<Clock::rep>& v) {
        const auto at = v.load(std::memory_order_relaxed);
        if (!at)
            return std::nullopt;
        return Clock::time_point(Clock::duration(at));
    }
    std::vector<std::atomic<Clock::rep>> at_;
    std::vector<std::atomic<std::int64_t>> stamp_ms_;
    std::atomic<std::size_t> received_{0};
    std::atomic<Clock::rep> last_{0};
    std::atomic<Clock::rep> floor_{0};
};

// The frames of one run and how their sending went.
struct StormPlan {
    std::size_t frames = 0;
    Clock::duration period{};  // zero: as fast as the connection takes them
    std::function<std::string(std::size_t)> frame;
    std::vector<Clock::time_point> due;  // for an unpaced run, when its write began
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> stop{false};
    std::atomic<int> socket{-1};  // the connection's, while the run sends
    // A write that waits is the program holding the service back: the socket's send buffer is
    // full because the program does not read. Written by the sender; read once it has ended.
    Clock::duration longest_write{};
    Clock::duration most_late{};  // behind the schedule, at the end of a write
    int most_queued = 0;          // bytes in the socket's send queue after a write
    // The write under way and its frame's due time, for a write that never ends.
    std::atomic<Clock::rep> writing_since{0};
    std::atomic<Clock::rep> writing_due{0};
};

// How long the plan's writes waited and how late they ended: the ended ones, and a write still
// waiting at `now` as though it ended then. `now` must be taken while the sender runs or after
// it has ended.
struct SendWaits {
    Clock::duration longest_write{};
    Clock::duration most_late{};
};
inline SendWaits waiting_write(const StormPlan& plan, Clock::time_point now) {
    const Clock::rep since = plan.writing_since.load();
    if (!since)
        return {};
    return {now - Clock::time_point(Clock::duration(since)),
            now - Clock::time_point(Clock::duration(plan.writing_due.load()))};
}
inline SendWaits send_waits(const StormPlan& plan, const SendWaits& waiting) {
    return {std::max(plan.longest_write, waiting.longest_write),
            std::max(plan.most_late, waiting.most_late)};
}

// Sends the plan's frames on the fake service's connection; runs on the service's thread.
template <class Ws>
asio::awaitable<void> send_storm(Ws& ws, StormPlan& plan) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    ws.text(true);
    const int socket = boost::beast::get_lowest_layer(ws).socket().native_handle();
    plan.socket = socket;
    plan.due.resize(plan.frames);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < plan.frames && !plan.stop.load(); ++i) {
        const std::string text = plan.frame(i);
        auto due = start + plan.period * static_cast<Clock::rep>(i);
        if (plan.period == Clock::duration::zero()) {
            due = Clock::now();
        } else if (due > Clock::now()) {
            timer.expires_at(due);
            co_await timer.async_wait(asio::use_awaitable);
        }
        plan.due[i] = due;
        const auto before = Clock::now();
        plan.writing_due = due.time_since_epoch().count();
        plan.writing_since = before.time_since_epoch().count();
        co_await ws.async_write(asio::buffer(text), asio::use_awaitable);
        plan.writing_since = 0;
        const auto after = Clock::now();
        plan.longest_write = std::max(plan.longest_write, after - before);
        plan.most_late = std::max(plan.most_late, after - due);
        int queued = 0;
        if (::ioctl(socket, SIOCOUTQ, &queued) == 0)
            plan.most_queued = std::max(plan.most_queued, queued);
        plan.sent.store(i + 1);
    }
    plan.socket = -1;
}

// Frame due to webhook received, over the frames `counted` names among those sent: a frame
// whose webhook never came counts until `end`. The step's start comes from its "timestamp"
// field, a wall clock in milliseconds, against the frame's due time on the same clock.
struct RoadFigures {
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
    double step_p50_ms = 0;
    double step_p99_ms = 0;
    std::size_t missing = 0;
};

inline RoadFigures road_figures(const StormPlan& plan, const Arrivals& arrivals,
                                Clock::time_point end, std::int64_t wall_offset_us,
                                const std::function<bool(std::size_t)>& counted) {
    std::vector<double> road_us;
    std::vector<double> step_ms;
    RoadFigures out;
    for (std::size_t i = 0; i < plan.sent.load(); ++i) {
        if (!counted(i))
            continue;
        const auto at = arrivals.at(i);
        road_us.push_back(micros((at ? *at : end) - plan.due[i]));
        if (!at) {
            ++out.missing;
            continue;
        }
        const auto due_us =
            std::chrono::duration_cast<std::chrono::microseconds>(plan.due[i].time_since_epoch())
                .count() +
            wall_offset_us;
        step_ms.push_back(static_cast<double>(arrivals.stamp_ms(i)) -
                          static_cast<double>(due_us) / 1000);
    }
    out.p50_us = quantile(road_us, 0.5);
    out.p99_us = quantile(road_us, 0.99);
    out.max_us = quantile(road_us, 1);
    out.step_p50_ms = quantile(step_ms, 0.5);
    out.step_p99_ms = quantile(step_ms, 0.99);
    return out;
}

// The steady clock's offset to the wall clock, in microseconds.
inline std::int64_t wall_offset_us() {
    return wall_us() -
           std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
               .count();
}

}  // namespace brivol::bench
