// The live service that scripts/measure-live-load.sh runs the program against, on 127.0.0.1.
// It prints "receiver" and its webhook receiver's port, then "service" and its address; each time a
// program connects it sends the live's status and a welcome with a live's actions, and prints
// "welcomed": on every gift a sound that does not wait for its end (the file named by its argument,
// in the program's "sounds" folder) and a webhook to the stub's own receiver; on a galaxy, a queued
// sound that plays to its end, one at a time. For each line "storm RATE SECONDS" on its input it
// sends gifts at RATE a second for SECONDS seconds (a galaxy among a hundred roses); for "soak RATE
// SECONDS", a live's mix of gifts, comments, likes and joins. Then it waits for the gifts' webhooks
// (60 s at most, 2 s once the program has gone) and prints one line of figures: whether the program
// held the service back (bytes left in the service's socket queue, the longest write, the delay
// behind the schedule), frame sent → webhook received and frame sent → step started (p50, p99,
// max), and how long ago the last webhook came. It ends with its input. Usage: live_storm_stub
// SOUND

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storm.hpp"

namespace {

using namespace brivol;
using namespace std::chrono_literals;
using bench::Clock;
using testing_support::FakeHttpServer;
using testing_support::FakeService;

constexpr auto drain_limit = 60s;
// The program leaves this much unread in its socket's buffer (tens of MiB on loopback) before
// the service's writes wait: what stays in the service's own queue is the sign.
constexpr int held_back_bytes = 64 * 1024;

void storm(FakeService& service, FakeHttpServer& receiver, std::size_t rate, std::size_t seconds,
           bool mixed) {
    bench::StormPlan plan;
    plan.frames = rate * seconds;
    plan.period = std::chrono::nanoseconds(1s) / rate;
    const auto is_gift = [mixed](std::size_t i) { return !mixed || bench::mixed_is_gift(i); };
    if (mixed)
        plan.frame = [](std::size_t i) { return bench::mixed_frame(i); };
    else
        plan.frame = [](std::size_t i) { return bench::storm_gift_frame(i); };
    // Kept to the end: a late request may still reach it.
    static std::vector<std::unique_ptr<bench::Arrivals>> kept;
    auto& arrivals = *kept.emplace_back(std::make_unique<bench::Arrivals>(plan.frames));
    receiver.set_observer(
        [&arrivals](const FakeHttpServer::Seen& seen) { arrivals.on_request(seen); });
    const auto wall_offset = bench::wall_offset_us();
    const auto start = Clock::now();
    std::atomic<bool> done{false};
    std::thread sender([&] {
        testing_support::on_connection(service,
                                       [&plan](auto& ws) { return bench::send_storm(ws, plan); });
        done = true;
    });
    // A program that stops reading holds a write for good: closing the connection ends it.
    const auto sending_limit = start + plan.period * static_cast<Clock::rep>(plan.frames) + 120s;
    bool stuck = false;
    bench::SendWaits waiting;
    while (!done) {
        std::this_thread::sleep_for(10ms);
        if (!stuck && Clock::now() > sending_limit) {
            stuck = true;
            waiting = bench::waiting_write(plan, Clock::now());
            plan.stop = true;
            if (const int socket = plan.socket.load(); socket >= 0)
                ::shutdown(socket, SHUT_RDWR);
        }
    }
    sender.join();
    const auto sent_all = Clock::now();
    // A program that is gone sends nothing more once its last requests are in.
    const auto waiting_for_more = [&] {
        const auto now = Clock::now();
        return now < sent_all + drain_limit &&
               (service.open_connections() > 0 || now < sent_all + 2s);
    };
    const auto gifts_sent = [&] {
        std::size_t n = 0;
        for (std::size_t i = 0; i < plan.sent.load(); ++i) n += is_gift(i);
        return n;
    }();
    while (arrivals.received() < gifts_sent && waiting_for_more())
        std::this_thread::sleep_for(10ms);
    const auto end = Clock::now();
    const auto road = bench::road_figures(plan, arrivals, end, wall_offset, is_gift);
    const auto last = arrivals.last();
    const auto waits = bench::send_waits(plan, waiting);
    std::ostringstream out;
    out << (mixed ? "soak" : "storm") << " rate=" << rate << " seconds=" << seconds
        << " sent=" << plan.sent.load() << " gifts=" << gifts_sent << " sent_per_s="
        << static_cast<double>(plan.sent.load()) / (bench::micros(sent_all - start) / 1e6)
        << " held_back=" << (plan.most_queued >= held_back_bytes || stuck ? "yes" : "no")
        << " longest_write_ms=" << bench::micros(waits.longest_write) / 1000
        << " most_queued_kib=" << plan.most_queued / 1024
        << " most_late_ms=" << bench::micros(waits.most_late) / 1000
        << " road_p50_ms=" << road.p50_us / 1000 << " road_p99_ms=" << road.p99_us / 1000
        << " road_max_ms=" << road.max_us / 1000 << " step_p50_ms=" << road.step_p50_ms
        << " step_p99_ms=" << road.step_p99_ms << " missing=" << road.missing
        << " last_action_ago_ms=" << (last ? bench::micros(end - *last) / 1000 : -1)
        << " stuck=" << (stuck ? "yes" : "no");
    std::printf("%s\n", out.str().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: live_storm_stub SOUND\n");
        return 2;
    }
    static FakeHttpServer receiver;
    static FakeService service;
    receiver.set("/webhook", {200, ""});
    receiver.set_keep_alive(true);  // as a streamer's webhook server would
    const std::string welcome =
        bench::welcome_frame(bench::live_actions(argv[1], receiver.base() + "/webhook"));
    const std::string base = receiver.base();
    std::printf("receiver %s\n", base.substr(base.rfind(':') + 1).c_str());
    std::printf("service %s\n", service.url().c_str());
    std::fflush(stdout);
    std::thread([&welcome] {
        for (;;) {
            while (!service.wait_for_open(1)) {
            }
            const bool sent =
                service.send_text(bench::live_status_frame()) && service.send_text(welcome);
            std::printf("%s\n", sent ? "welcomed" : "not welcomed");
            std::fflush(stdout);
            while (!service.wait_for_open(0)) {
            }
        }
    }).detach();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream command(line);
        std::string word;
        std::size_t rate = 0;
        std::size_t seconds = 0;
        if (command >> word >> rate >> seconds && (word == "storm" || word == "soak") && rate > 0 &&
            seconds > 0)
            storm(service, receiver, rate, seconds, word == "soak");
        else
            std::fprintf(stderr, "unknown command: %s\n", line.c_str());
    }
    // The welcome's thread may be inside a wait: leave without joining it.
    std::fflush(stdout);
    std::_Exit(0);
}
