// The whole program under Xvfb against the fake live service, with the fake speech engine and
// SDL's disk audio driver: a welcome with one action, a gift that plays its sound, a comment that
// is read aloud, and a request from the page that reaches the service.
//
// The page's request goes through WebKit's own remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER on
// a loopback port): the test evaluates a call of the page interface in the program's page, as the
// interface's own scripts would make it. The program has no hook of its own for this.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/json.hpp"
#include "speech/engine.hpp"
#include "support/audio_support.hpp"
#include "support/fake_service.hpp"
#include "support/program_support.hpp"
#include "support/support.hpp"
#include "support/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using namespace brivol;
using namespace brivol::testing_support;
using namespace std::chrono_literals;

// A port that was free a moment ago on 127.0.0.1.
unsigned short free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// Evaluates `expression` in the page that WebKit's remote inspector on `port` lists first: the
// target list names the page's socket, the page's first message names its target, and the
// expression goes to that target. Empty on success, else what went wrong.
asio::awaitable<std::string> evaluate_in_page(unsigned short port, std::string expression) {
    auto executor = co_await asio::this_coro::executor;
    const asio::ip::tcp::endpoint at{asio::ip::make_address("127.0.0.1"), port};
    std::string socket_path;
    {
        beast::tcp_stream stream(executor);
        co_await stream.async_connect(at, asio::use_awaitable);
        http::request<http::empty_body> request{http::verb::get, "/", 11};
        request.set(http::field::host, "127.0.0.1");
        co_await http::async_write(stream, request, asio::use_awaitable);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        co_await http::async_read(stream, buffer, response, asio::use_awaitable);
        std::smatch found;
        const std::regex socket(R"(/socket/\d+/\d+/WebPage)");
        if (!std::regex_search(response.body(), found, socket))
            co_return "no page in the inspector's list: " + response.body();
        socket_path = found.str();
    }
    websocket::stream<beast::tcp_stream> ws(executor);
    co_await beast::get_lowest_layer(ws).async_connect(at, asio::use_awaitable);
    co_await ws.async_handshake("127.0.0.1", socket_path, asio::use_awaitable);
    beast::flat_buffer buffer;
    co_await ws.async_read(buffer, asio::use_awaitable);
    const std::string first = beast::buffers_to_string(buffer.data());
    const auto created = brivol::json::parse(first);
    const brivol::json::BufferedValue* target = created ? &*created : nullptr;
    for (const char* key : {"params", "targetInfo", "targetId"})
        target = target ? target->find(key) : nullptr;
    if (!target || target->kind() != brivol::json::Kind::String)
        co_return "no target: " + first;
    using brivol::json::BufferedValue;
    using brivol::json::Object;
    const auto call = [](std::string method, Object params) {
        return brivol::json::to_text(BufferedValue(
            Object{{"id", 1}, {"method", std::move(method)}, {"params", std::move(params)}}));
    };
    const std::string outer =
        call("Target.sendMessageToTarget",
             Object{{"targetId", target->as_string()},
                    {"message", call("Runtime.evaluate", Object{{"expression", expression}})}});
    ws.text(true);
    co_await ws.async_write(asio::buffer(outer), asio::use_awaitable);
    // The evaluation's own answer: it only says that the expression ran.
    for (;;) {
        buffer.clear();
        co_await ws.async_read(buffer, asio::use_awaitable);
        const std::string text = beast::buffers_to_string(buffer.data());
        if (text.find("dispatchMessageFromTarget") != std::string::npos)
            co_return text.find("wasThrown\\\":false") != std::string::npos ? ""
                                                                            : "thrown: " + text;
    }
}

std::string evaluate(unsigned short port, const std::string& expression) {
    asio::io_context io;
    auto done = asio::co_spawn(io, evaluate_in_page(port, expression), asio::use_future);
    io.run_for(20s);
    if (done.wait_for(0s) != std::future_status::ready)
        return "no answer from the inspector";
    try {
        return done.get();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Checks `done` every 50 ms until it holds, for `limit` at most.
template <class F>
bool eventually(F done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Frames of the disk output (stereo) whose samples sit at `level`, and louder frames elsewhere.
struct Heard {
    std::size_t at_level = 0;
    std::size_t other = 0;
};
Heard listen(const fs::path& output, float level) {
    Heard heard;
    const auto samples = disk_samples(output);
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const float left = samples[i];
        if (std::fabs(left - level) < 0.002f)
            ++heard.at_level;
        else if (std::fabs(left) > 0.05f)
            ++heard.other;
    }
    return heard;
}

constexpr float tone_level = 0.5f;
constexpr double tone_seconds = 0.4;

// A welcome whose one action plays "Ding.wav" on any gift.
std::string welcome() {
    return R"({"type":"welcome","data":{"email":"zoe@exemple.fr",)"
           R"("account":{"user_id":1,"username":"ma.chaine","nickname":"Ma chaîne"},)"
           R"("profiles":[],"active_profile":0,"overlay_base_url":"https://o","overlay_key":"k",)"
           R"("like_counter":{},"likes":{},"actions":[{"id":"a1","name":"Ding",)"
           R"("trigger":{"kind":"gift","gift":"any"},)"
           R"("steps":[{"type":"sound","sound":"Ding.wav","volume":100,"wait":true}]}]}})";
}

std::string user(std::uint64_t id, std::string_view nickname, std::string_view handle) {
    return R"({"nickname":")" + std::string(nickname) + R"(","handle":")" + std::string(handle) +
           R"(","user_id":)" + std::to_string(id) + R"(,"avatar":null})";
}

TEST(EndToEnd, GiftPlaysTheSoundCommentIsReadAndThePageReachesTheService) {
    TempDir home;
    const fs::path app = home.path / "data" / "com.brivol.app";
    const fs::path speech = app / "tts";
    fs::create_directories(app / "sounds");
    lavfi_file(app / "sounds" / "Ding.wav", "aevalsrc=0.5:s=48000:d=0.4", "-c:a pcm_f32le");
    std::ofstream(app / "tts.json") << R"({"enabled":true,"voice":"gilles"})";
    fs::create_directories(brivol::engine_exe_path(speech).parent_path());
    fs::copy_file(BRIVOL_FAKE_PIPER, brivol::engine_exe_path(speech));
    fs::create_directories(speech / "voices");
    std::ofstream(brivol::model_path(speech, "fr_FR-gilles-low")) << "model";
    std::ofstream(brivol::model_config_path(speech, "fr_FR-gilles-low")) << "{}";
    const fs::path output = home.path / "audio.raw";

    XvfbDisplay display;
    ASSERT_NE(display.name(), ":") << "Xvfb did not start";
    FakeService service;
    const unsigned short inspector = free_port();
    Program program(BRIVOL_PROGRAM, display.name(), home.path,
                    {{"BRIVOL_BACKEND_URL", service.url()},
                     {"SDL_AUDIODRIVER", "disk"},
                     {"SDL_DISKAUDIOFILE", output.string()},
                     {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
    ASSERT_TRUE(service.wait_for_handshakes(1)) << program.transcript();
    ASSERT_TRUE(service.wait_for_open(1));
    // Live first: with the account's live known, the watcher has nothing to look up on TikTok.
    ASSERT_TRUE(service.send_text(
        R"({"type":"status","data":{"state":"connected","username":"ma.chaine","room_id":"1"}})"));
    ASSERT_TRUE(service.send_text(welcome()));

    // A gift: the action's sound reaches the audio output.
    ASSERT_TRUE(service.send_text(R"({"type":"trigger","data":{"type":"gift","data":{"user":)" +
                                  user(7, "Zoé", "zoe") +
                                  R"(,"gift_id":5655,"name":"Rose","diamonds":1,"new_gifts":1,)"
                                  R"("combo_total":1,"streakable":false,"combo_ended":true}}})"));
    const auto tone_frames = static_cast<std::size_t>(48000 * tone_seconds);
    EXPECT_TRUE(eventually([&] { return listen(output, tone_level).at_level >= tone_frames; }))
        << listen(output, tone_level).at_level << " frames of the sound heard\n"
        << program.transcript();
    EXPECT_NEAR(static_cast<double>(listen(output, tone_level).at_level),
                static_cast<double>(tone_frames), 100.0);

    // A comment: the speech engine is asked to speak it, and the speech is played. The speech
    // thread's own device opens the same output file anew.
    ASSERT_TRUE(service.send_text(R"({"type":"trigger","data":{"type":"comment","data":{"user":)" +
                                  user(8, "Léa", "lea") + R"(,"text":"bonjour tout le monde"}}})"));
    const fs::path calls = brivol::engine_exe_path(speech).parent_path() / "calls.log";
    EXPECT_TRUE(eventually([&] {
        return read_all(calls).find("Léa dit : bonjour tout le monde") != std::string::npos;
    })) << read_all(calls)
        << program.transcript();
    EXPECT_TRUE(eventually([&] { return listen(output, tone_level).other > 4800; }))
        << listen(output, tone_level).other << " frames of speech heard\n"
        << program.transcript();

    // A request from the page: queued by server_send and sent as the compact JSON of the request.
    ASSERT_TRUE(program.wait_for({"brivol-trace: page-loaded main "}, 90s)) << program.transcript();
    const std::size_t before = service.frames().size();
    EXPECT_EQ(evaluate(inspector,
                       R"(window.__BRIVOL__.core.invoke("server_send", {message: )"
                       R"(' { "type" : "rename_profile", "id" : 7, "name" : "Jeux \\u00e9" } '}))"),
              "");
    ASSERT_TRUE(service.wait_for_frames(before + 1)) << program.transcript();
    EXPECT_EQ(service.frames().back(), R"({"type":"rename_profile","id":7,"name":"Jeux é"})");
    EXPECT_TRUE(program.wait_for({"brivol-trace: call main server_send ok"}, 30s))
        << program.transcript();
}

}  // namespace
