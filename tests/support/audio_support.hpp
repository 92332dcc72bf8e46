#pragma once

// Audio fixtures made at test time, the disk driver's output and a loop for coroutines.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/asio.hpp"

namespace brivol::testing_support {

// An io_context on a thread of its own, for awaiting coroutines from a test.
class CoroutineLoop {
public:
    CoroutineLoop() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
    ~CoroutineLoop() {
        guard_.reset();
        io_.stop();
        thread_.join();
    }
    template <class Awaitable>
    auto start(Awaitable awaitable) {
        return asio::co_spawn(io_, std::move(awaitable), asio::use_future);
    }
    asio::io_context& io() { return io_; }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// The value of a future, or none after ten seconds.
template <class T>
std::optional<T> within_ten_seconds(std::future<T> future) {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// Runs ffmpeg quietly; true on success.
inline bool ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments).c_str()) ==
           0;
}

// A file made by ffmpeg from a lavfi source: `source` such as "aevalsrc=0.5:s=48000:d=0.5".
inline std::string lavfi_file(const std::filesystem::path& path, const std::string& source,
                              const std::string& options = "") {
    EXPECT_TRUE(ffmpeg("-f lavfi -i '" + source + "' " + options + " '" + path.string() + "'"))
        << path;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The disk driver's output: interleaved 32-bit floats.
inline std::vector<float> disk_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
    return samples;
}

// Frames from the first to the last sample louder than `floor`, the frames louder than it,
// and the loudest sample.
struct Span {
    std::size_t frames = 0;
    std::size_t loud = 0;
    float peak = 0;
};
inline Span loud_span(const std::vector<float>& samples, int channels, float floor = 0.01f) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    Span span;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float level = std::fabs(samples[i]);
        span.peak = std::max(span.peak, level);
        if (level > floor && i % static_cast<std::size_t>(channels) == 0)
            ++span.loud;
        if (level > floor) {
            if (!first)
                first = i;
            last = i;
        }
    }
    if (first)
        span.frames = (last - *first) / static_cast<std::size_t>(channels) + 1;
    return span;
}

// Selects SDL's disk driver writing to `file`; the file is complete once the thread that
// opened it has ended (`audio_released`).
inline void use_disk_driver(const std::filesystem::path& file) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

// True once no audio thread holds SDL's audio subsystem any more (at most ten seconds).
inline bool audio_released() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SDL_WasInit(SDL_INIT_AUDIO) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace brivol::testing_support
