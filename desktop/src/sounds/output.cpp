#include "sounds/output.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace brivol::detail {

namespace {

std::int64_t now_ns() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Samples mixed in fixed blocks, which the compiler turns into vector code at -O2.
constexpr std::size_t block = 16;

void add_scaled(float* to, const Sample* in, float gain, std::size_t n) {
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        for (std::size_t k = 0; k < block; ++k) to[i + k] += gain * static_cast<float>(in[i + k]);
    }
    for (; i < n; ++i) to[i] += gain * static_cast<float>(in[i]);
}

void clip(float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + block <= n; i += block) {
        for (std::size_t k = 0; k < block; ++k)
            out[i + k] = std::min(std::max(out[i + k], -1.0f), 1.0f);
    }
    for (; i < n; ++i) out[i] = std::min(std::max(out[i], -1.0f), 1.0f);
}

// Mixes what is published of one voice at `weight` times its gain; true once it has played out.
// The voice's position after it is in `position`.
bool mix(Voice& voice, float weight, float* out, std::size_t count, std::size_t& position) {
    const Pcm& pcm = *voice.pcm;
    // Read the flag first: once it is set every sample is published.
    const bool complete = pcm.complete.load(std::memory_order_acquire);
    const std::size_t end = pcm.written.load(std::memory_order_acquire);
    position = voice.position.load(std::memory_order_relaxed);
    std::size_t done = 0;
    while (done < count && position < end) {
        const std::size_t n =
            std::min({count - done, end - position, Pcm::chunk - position % Pcm::chunk});
        add_scaled(out + done, pcm.at(position), voice.gain * weight, n);
        done += n;
        position += n;
    }
    return complete && position >= end;
}

// Finished, or stopped and about to leave: not mixed any longer.
bool over(const Voice& voice) {
    return voice.finished.load(std::memory_order_relaxed) ||
           voice.stop.load(std::memory_order_relaxed);
}

bool sounds_alike(const Voice& a, const Voice& b) {
    return a.pcm == b.pcm && a.gain == b.gain &&
           a.position.load(std::memory_order_relaxed) == b.position.load(std::memory_order_relaxed);
}

// Openings and closings of outputs, one at a time in the order they were asked.
class Turns {
public:
    std::uint64_t take() {
        std::lock_guard lock(mutex_);
        return next_++;
    }
    void run(std::uint64_t ticket, const std::function<void()>& work) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return serving_ == ticket; });
        lock.unlock();
        work();
        lock.lock();
        ++serving_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

Turns& turns() {
    static Turns* all = new Turns();  // helpers may outlive static destruction
    return *all;
}

void in_turn(std::function<void()> work) {
    const std::uint64_t ticket = turns().take();
    try {
        std::thread([ticket, work = std::move(work)] { turns().run(ticket, work); }).detach();
    } catch (const std::system_error&) {
        // No helper thread: the turn is still served, on this thread.
        turns().run(ticket, work);
    }
}

}  // namespace

struct Mixer {
    explicit Mixer(std::function<void()> w) : wake(std::move(w)) {}
    const std::function<void()> wake;
    std::vector<std::shared_ptr<Voice>> voices;
    std::atomic<std::uint64_t> finished{0};
    std::atomic<std::int64_t> pulled_ns{now_ns()};

    static void callback(void* self, Uint8* stream, int length) {
        auto& mixer = *static_cast<Mixer*>(self);
        mixer.pulled_ns.store(now_ns(), std::memory_order_relaxed);
        auto* out = reinterpret_cast<float*>(stream);
        const std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
        std::fill(out, out + count, 0.0f);
        std::uint64_t ended = 0;
        // Sounds started in the same turn stand side by side and play the same samples: each
        // such run is mixed once, at its length times the gain, so that a storm's thousands of
        // overlapping sounds cost as many as the turns they started in.
        auto& voices = mixer.voices;
        for (std::size_t i = 0; i < voices.size();) {
            Voice& v = *voices[i];
            if (over(v)) {
                ++i;
                continue;
            }
            std::size_t last = i + 1;
            while (last < voices.size() && sounds_alike(v, *voices[last]) && !over(*voices[last]))
                ++last;
            std::size_t position = 0;
            const bool played = mix(v, static_cast<float>(last - i), out, count, position);
            for (; i < last; ++i) {
                Voice& alike = *voices[i];
                alike.position.store(position, std::memory_order_release);
                if (played) {
                    alike.finished.store(true, std::memory_order_release);
                    ++ended;
                }
            }
        }
        clip(out, count);
        if (ended) {
            mixer.finished.fetch_add(ended, std::memory_order_release);
            mixer.wake();
        }
    }
};

Result<std::unique_ptr<Output>> Output::open(std::function<void()> wake) {
    auto mixer = std::make_unique<Mixer>(std::move(wake));
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Error{SDL_GetError()};
    SDL_AudioSpec want{};
    SDL_AudioSpec native{};
    SDL_AudioSpec have{};
    char* default_name = nullptr;
    want.freq = fallback_rate;
    want.channels = fallback_channels;
    if (SDL_GetDefaultAudioInfo(&default_name, &native, 0) == 0) {
        if (native.freq > 0)
            want.freq = native.freq;
        if (native.channels > 0 && native.channels <= 8)
            want.channels = native.channels;
    }
    SDL_free(default_name);
    want.format = AUDIO_F32SYS;
    want.samples = 2048;
    want.callback = &Mixer::callback;
    want.userdata = mixer.get();
    const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
    // The default device, else the first other device that opens; the subsystem stays
    // initialised only with an open device.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
    if (device == 0) {
        std::string first_failure = SDL_GetError();
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count && device == 0; ++i) {
            if (const char* name = SDL_GetAudioDeviceName(i, 0))
                device = SDL_OpenAudioDevice(name, 0, &want, &have, changes);
        }
        if (device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return Error{std::move(first_failure)};
        }
    }
    mixer->pulled_ns.store(now_ns(), std::memory_order_relaxed);
    SDL_PauseAudioDevice(device, 0);
    return std::unique_ptr<Output>(new Output(device, std::move(mixer), have.freq, have.channels));
}

Output::Output(std::uint32_t device, std::unique_ptr<Mixer> mixer, int rate, int channels)
    : device_(device), mixer_(std::move(mixer)), rate_(rate), channels_(channels) {}

Output::~Output() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Output::lost() const {
    return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
}

std::chrono::steady_clock::time_point Output::pulled() const {
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(mixer_->pulled_ns.load(std::memory_order_relaxed)));
}

std::uint64_t Output::finished() const {
    return mixer_->finished.load(std::memory_order_acquire);
}

void Output::update(std::vector<std::shared_ptr<Voice>>& joining, bool leaving) {
    // The device thread waits for a hung server outside this lock: it is never held long.
    SDL_LockAudioDevice(device_);
    auto& voices = mixer_->voices;
    if (leaving) {
        std::erase_if(voices, [](const std::shared_ptr<Voice>& v) { return over(*v); });
    }
    for (auto& voice : joining) {
        if (!voice->dropped)  // stopped in the turn that started it
            voices.push_back(std::move(voice));
    }
    SDL_UnlockAudioDevice(device_);
    joining.clear();
}

void open_output_later(std::function<void()> wake,
                       std::function<void(Result<std::unique_ptr<Output>>)> done,
                       std::unique_ptr<Output> replaces) {
    auto old = std::make_shared<std::unique_ptr<Output>>(std::move(replaces));
    in_turn([wake = std::move(wake), done = std::move(done), old] {
        auto opened = Output::open(wake);
        if (!opened && *old) {
            old->reset();
            opened = Output::open(wake);
        }
        done(std::move(opened));
        old->reset();
    });
}

void close_output_later(std::unique_ptr<Output> output) {
    if (!output)
        return;
    auto shared = std::make_shared<std::unique_ptr<Output>>(std::move(output));
    in_turn([shared] { shared->reset(); });
}

}  // namespace brivol::detail
