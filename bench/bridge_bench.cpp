// A run sent to the game mod and its "done" received, over loopback: the latency that
// minecraft_run adds around the mod's own work (here none: the fake mod answers at once).
// Reports the median and the 99th percentile per run in microseconds.

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "game/bridge.hpp"
#include "game/install.hpp"

namespace {

using namespace brivol;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

const std::vector<std::string> commands = {"say bonjour", "give @p diamond 1"};

// Says hello as the game's mod does once connected, then answers every run with a "done" of the
// same id until its socket is shut down: an error when the run is not the one sent.
void fake_mod(websocket::stream<tcp::socket>& ws) {
    boost::system::error_code ec;
    const std::string hello =
        R"({"type":"hello","world":"Mon monde","player":"Steve","minecraft":")" +
        std::string(supported_game_version) + R"(","mod_version":")" + std::string(mod_version) +
        R"("})";
    ws.write(asio::buffer(hello), ec);
    if (ec)
        return;
    beast::flat_buffer buffer;
    for (;;) {
        ws.read(buffer, ec);
        if (ec)
            return;
        auto message = json::from_json<ModMessage>(beast::buffers_to_string(buffer.data()));
        buffer.clear();
        if (!message || !std::holds_alternative<ModRun>(message->value))
            continue;
        const auto& run = std::get<ModRun>(message->value);
        std::string done = R"({"type":"done","id":)" + std::to_string(run.id);
        if (run.commands != commands)
            done += R"(,"error":"commandes inattendues")";
        ws.write(asio::buffer(done + "}"), ec);
        if (ec)
            return;
    }
}

// Polls `ready` for up to ten seconds.
template <class Ready>
bool wait_until(Ready ready) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ready();
}

void BM_RunRoundTrip(benchmark::State& state) {
    Runtime runtime(2, 1);
    auto bridge = std::make_shared<BridgeState>(nullptr);
    spawn_minecraft_bridge(runtime.executor(), bridge, 0);
    if (!wait_until([&] { return bridge->port() != 0; })) {
        state.SkipWithError("the bridge is not listening");
        return;
    }

    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::address_v4::loopback(), bridge->port()});
    ws.handshake("127.0.0.1", "/minecraft");
    std::thread mod([&ws] { fake_mod(ws); });
    // Runs start once the mod has said who it is, as they do in the game.
    if (!wait_until([&] {
            const auto status = bridge->status();
            return status.connected && status.player == "Steve";
        }))
        state.SkipWithError("the mod's hello did not reach the bridge");

    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto done =
            asio::co_spawn(runtime.executor(), minecraft_run(bridge, commands), asio::use_future)
                .get();
        const auto end = std::chrono::steady_clock::now();
        if (!done) {
            state.SkipWithError(done.error().message.c_str());
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }

    ::shutdown(ws.next_layer().native_handle(), SHUT_RDWR);
    mod.join();
    if (!wait_until([&] { return !bridge->status().connected; }))
        state.SkipWithError("the bridge did not see the mod leave");
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_RunRoundTrip)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
