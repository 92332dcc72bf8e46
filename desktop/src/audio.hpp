#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "oneshot.hpp"
#include "result.hpp"

namespace brivol {

// Plays one complete encoded sound file held in memory, mixed with the thread's other sounds.
struct AudioPlay {
    std::string data;
    float gain = 1.0f;                    // limited to [0, 1] by the thread
    OneShotSender<Result<void>> reply;    // once started, or why it cannot play
    OneShotSender<std::monostate> ended;  // once played out or stopped
};

// Stops every sound of the thread.
struct AudioStop {};

// A request to an audio output thread.
using AudioCommand = std::variant<AudioPlay, AudioStop>;

namespace detail {
struct AudioQueue;
}

// The sending end of one audio thread's command channel; copies share it. The thread ends
// once the last copy is gone.
class AudioSender {
public:
    // Any thread; never waits. False when the thread has ended: the command is dropped.
    bool send(AudioCommand command) const;

private:
    friend AudioSender spawn_audio_thread();
    struct Handle;
    std::shared_ptr<Handle> handle_;
};

// Starts a detached thread named "audio" that owns one output on the default device (opened by
// the first Play) and serves the returned channel. Fatal when the thread cannot start.
AudioSender spawn_audio_thread();

inline constexpr std::string_view audio_stopped_text = "Le lecteur audio s'est arrêté.";

// Plays `data` on the thread behind `audio`: answers once the sound has started, or when `wait`
// once it has ended (a stop counts as the end). Never blocks a runtime worker.
boost::asio::awaitable<Result<void>> play_sound(AudioSender audio, std::string data, float gain,
                                                bool wait);

// Whether `data` decodes as a sound, without playing it: the unreadable-file text otherwise.
// Blocks while it decodes the first moments.
Result<void> probe_sound(std::string data);

// Stops every sound of that thread; a thread that has ended is ignored.
void stop_sounds(const AudioSender& audio);

}  // namespace brivol
