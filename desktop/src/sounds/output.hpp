#pragma once

// The device side of an audio thread: the voices that SDL's device thread mixes, and the
// connection to one output device, opened and closed away from the audio thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "result.hpp"
#include "sounds/decoder.hpp"

namespace brivol::detail {

// One sound as the device callback sees it.
struct Voice {
    Voice(std::shared_ptr<const Pcm> p, float g) : pcm(std::move(p)), gain(g / 32768.0f) {}
    const std::shared_ptr<const Pcm> pcm;
    const float gain;                      // per unit of a 16-bit sample
    std::atomic<std::size_t> position{0};  // samples mixed; written by the callback
    std::atomic<bool> stop{false};         // once set, the callback leaves the voice alone
    std::atomic<bool> finished{false};     // set by the callback: nothing more will sound
    bool dropped = false;  // audio thread only: ended, out of the mixer at the turn's end
};

// What the device callback mixes; the list changes only under the device lock.
struct Mixer;

// The thread's connection to one output device.
class Output {
public:
    // Both block as long as the audio server takes to answer, for ever on a hung one: they run
    // on the helper threads of `open_output_later` and `close_output_later`.
    // `wake` is called on the device thread each time voices finish.
    static Result<std::unique_ptr<Output>> open(std::function<void()> wake);
    ~Output();

    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // True once the device has gone away: nothing plays on it any more.
    bool lost() const;
    // When the device last took samples; the opening counts as the first time.
    std::chrono::steady_clock::time_point pulled() const;
    // How many voices the callback has finished so far: a change says a sweep has work.
    std::uint64_t finished() const;

    // Audio thread; under one device lock: `joining` start (but those already dropped), and
    // when `leaving` every voice that is finished or stopped is let go.
    void update(std::vector<std::shared_ptr<Voice>>& joining, bool leaving);

private:
    Output(std::uint32_t device, std::unique_ptr<Mixer> mixer, int rate, int channels);

    const std::uint32_t device_;
    const std::unique_ptr<Mixer> mixer_;  // the callback's; its address is the device's
    const int rate_;
    const int channels_;
};

// Opens an output on a helper thread and hands the outcome to `done` there. SDL's audio
// subsystem is process-wide: the openings and closings of every audio thread take turns in the
// order they were asked, so a hung server holds up helpers only. A lost output that this one
// `replaces` is closed after `done`, its closing waiting out a drain that a lost device never
// needs; first only when a driver with a single device refuses a second one.
void open_output_later(std::function<void()> wake,
                       std::function<void(Result<std::unique_ptr<Output>>)> done,
                       std::unique_ptr<Output> replaces = nullptr);
// Closes an output on a helper thread, in its turn.
void close_output_later(std::unique_ptr<Output> output);

}  // namespace brivol::detail
