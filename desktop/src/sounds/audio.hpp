#pragma once

// The audio threads and what they are sent. Each is a plain thread, not a task fed by the work
// queue: it owns its SDL output and FFmpeg decoders, decodes and mixes between commands, and wakes
// for the device and its own timers too, so that no runtime worker is ever held by a sound.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "async/oneshot.hpp"
#include "platform/asio.hpp"
#include "result.hpp"

namespace brivol {

// One file of the sound library as the file system describes it; a file that is replaced or
// rewritten gets another.
struct SoundKey {
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const SoundKey&) const = default;
};

// A library sound for audio thread no. 1: its file's bytes and, once that thread has decoded
// it, its samples in the output's format. Shared by the thread's cache and the plays using it.
struct StoredSound;

// A library sound read from its file, for the audio thread to decode and keep.
std::shared_ptr<StoredSound> make_stored_sound(SoundKey key, std::string bytes);

// Decoded sounds of the library that one audio thread keeps, so that a sound played again is
// neither read nor decoded again: at most `budget` bytes, the least recently played dropped
// first. Any thread; the lock is held only to look up or update the list.
class SoundCache {
public:
    explicit SoundCache(std::size_t budget) : budget_(budget) {}

    // The kept sound of exactly this file, or null; a kept sound of the same name whose file
    // has changed since is dropped.
    std::shared_ptr<StoredSound> find(const SoundKey& key);
    // Forgets every sound: the library changed.
    void clear();

    std::size_t budget() const { return budget_; }
    // What the kept sounds take: their files' bytes and their samples.
    std::size_t bytes() const;
    std::size_t count() const;

    // Audio thread only: keeps a sound as the most recent, changes what a kept one takes,
    // forgets one.
    void keep(const std::shared_ptr<StoredSound>& sound, std::size_t bytes);
    void resize(const StoredSound& sound, std::size_t bytes);
    void drop(const StoredSound& sound);

private:
    struct Entry {
        std::shared_ptr<StoredSound> sound;
        std::size_t bytes = 0;
    };
    void trim();

    const std::size_t budget_;
    mutable std::mutex mutex_;
    std::list<Entry> recent_;  // most recently played first
    std::unordered_map<std::string, std::list<Entry>::iterator> by_name_;
    std::size_t used_ = 0;
};

// What the program's audio thread no. 1 keeps of decoded sounds.
inline constexpr std::size_t default_sound_cache_bytes = std::size_t{32} << 20;

// Plays one complete encoded sound file held in memory, mixed with the thread's other sounds.
struct AudioPlay {
    std::string data;
    float gain = 1.0f;                    // limited to [0, 1] by the thread
    OneShotSender<Result<void>> reply;    // once started, or why it cannot play
    OneShotSender<Result<void>> ended;    // once played out or stopped, or why it was cut
    std::shared_ptr<StoredSound> stored;  // a library sound, played instead of `data`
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
    // The decoded sounds the thread keeps; null without a thread.
    SoundCache* cache() const;

private:
    friend AudioSender spawn_audio_thread(std::size_t cache_bytes);
    struct Handle;
    std::shared_ptr<Handle> handle_;
};

// Starts a detached thread named "audio" that owns one output on the default device (opened for
// a Play, closed once nothing has played for a few seconds, both on helper threads so that a
// hung audio server never holds the thread) and serves the returned channel. Fatal when the
// thread cannot start.
AudioSender spawn_audio_thread(std::size_t cache_bytes = default_sound_cache_bytes);

inline constexpr std::string_view audio_stopped_text = "Le lecteur audio s'est arrêté.";
// A sound cut, or never started, because the output stopped taking samples (a hung audio
// server, a stuck device).
inline constexpr std::string_view audio_stalled_text =
    "La sortie audio ne répond plus : le son n'a pas pu être joué.";

// Plays `data` on the thread behind `audio`: answers once the sound has started, or when `wait`
// once it has ended (a stop counts as the end; an output that stopped taking samples fails
// within a few seconds). Never blocks a runtime worker.
asio::awaitable<Result<void>> play_sound(AudioSender audio, std::string data, float gain,
                                         bool wait);
// The same for a library sound; the thread keeps it decoded in its cache.
asio::awaitable<Result<void>> play_sound(AudioSender audio, std::shared_ptr<StoredSound> sound,
                                         float gain, bool wait);

// Whether `data` decodes as a sound, without playing it: the unreadable-file text otherwise.
// Blocks while it decodes the first moments.
Result<void> probe_sound(std::string data);

// Stops every sound of that thread; a thread that has ended is ignored.
void stop_sounds(const AudioSender& audio);

}  // namespace brivol
