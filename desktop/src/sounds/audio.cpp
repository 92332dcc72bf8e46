#include "sounds/audio.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "sounds/decoder.hpp"
#include "sounds/output.hpp"

namespace brivol {

namespace detail {

// The channel between the senders and one audio thread.
struct AudioQueue {
    explicit AudioQueue(std::size_t cache_bytes)
        : cache(cache_bytes), chunks(std::make_shared<ChunkPool>(cache_bytes / 2)) {}
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<AudioCommand> commands;
    bool senders_gone = false;
    bool thread_gone = false;
    bool woken = false;  // by the device: sounds have finished
    // An output opened by a helper thread, for the audio thread to take.
    std::optional<Result<std::unique_ptr<Output>>> opened;
    SoundCache cache;
    std::shared_ptr<ChunkPool> chunks;
};

}  // namespace detail

using detail::ChunkPool;
using detail::close_output_later;
using detail::Decoder;
using detail::open_output_later;
using detail::Output;
using detail::Pcm;
using detail::samples_for;
using detail::unreadable;
using detail::Voice;

struct StoredSound {
    SoundKey key;
    std::shared_ptr<const std::string> bytes;
    // Audio thread only: the samples, complete or being decoded, while they can be kept whole.
    std::shared_ptr<Pcm> pcm;
    bool too_long = false;
};

std::shared_ptr<StoredSound> make_stored_sound(SoundKey key, std::string bytes) {
    auto sound = std::make_shared<StoredSound>();
    sound->key = std::move(key);
    sound->bytes = std::make_shared<const std::string>(std::move(bytes));
    return sound;
}

std::shared_ptr<StoredSound> SoundCache::find(const SoundKey& key) {
    std::lock_guard lock(mutex_);
    const auto it = by_name_.find(key.name);
    if (it == by_name_.end())
        return nullptr;
    if (it->second->sound->key != key) {
        used_ -= it->second->bytes;
        recent_.erase(it->second);
        by_name_.erase(it);
        return nullptr;
    }
    recent_.splice(recent_.begin(), recent_, it->second);
    return it->second->sound;
}

void SoundCache::clear() {
    std::lock_guard lock(mutex_);
    by_name_.clear();
    recent_.clear();
    used_ = 0;
}

std::size_t SoundCache::bytes() const {
    std::lock_guard lock(mutex_);
    return used_;
}

std::size_t SoundCache::count() const {
    std::lock_guard lock(mutex_);
    return recent_.size();
}

void SoundCache::keep(const std::shared_ptr<StoredSound>& sound, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto it = by_name_.find(sound->key.name);
    if (it != by_name_.end() && it->second->sound == sound) {
        used_ = used_ - it->second->bytes + bytes;
        it->second->bytes = bytes;
        recent_.splice(recent_.begin(), recent_, it->second);
    } else {
        if (it != by_name_.end()) {
            used_ -= it->second->bytes;
            recent_.erase(it->second);
        }
        recent_.push_front(Entry{sound, bytes});
        by_name_[sound->key.name] = recent_.begin();
        used_ += bytes;
    }
    trim();
}

void SoundCache::resize(const StoredSound& sound, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    const auto it = by_name_.find(sound.key.name);
    if (it == by_name_.end() || it->second->sound.get() != &sound)
        return;
    used_ = used_ - it->second->bytes + bytes;
    it->second->bytes = bytes;
    trim();
}

void SoundCache::trim() {
    // The most recent sound stays: it is playing.
    while (used_ > budget_ && recent_.size() > 1) {
        used_ -= recent_.back().bytes;
        by_name_.erase(recent_.back().sound->key.name);
        recent_.pop_back();
    }
}

void SoundCache::drop(const StoredSound& sound) {
    std::lock_guard lock(mutex_);
    const auto it = by_name_.find(sound.key.name);
    if (it == by_name_.end() || it->second->sound.get() != &sound)
        return;
    used_ -= it->second->bytes;
    recent_.erase(it->second);
    by_name_.erase(it);
}

struct AudioSender::Handle {
    explicit Handle(std::shared_ptr<detail::AudioQueue> q) : queue(std::move(q)) {}
    ~Handle() {
        {
            std::lock_guard lock(queue->mutex);
            queue->senders_gone = true;
        }
        queue->signal.notify_one();
    }
    std::shared_ptr<detail::AudioQueue> queue;
};

bool AudioSender::send(AudioCommand command) const {
    if (!handle_)
        return false;
    auto& queue = *handle_->queue;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.thread_gone)
            return false;
        queue.commands.push_back(std::move(command));
    }
    queue.signal.notify_one();
    return true;
}

SoundCache* AudioSender::cache() const {
    return handle_ ? &handle_->queue->cache : nullptr;
}

void stop_sounds(const AudioSender& audio) {
    (void)audio.send(AudioStop{});
}

namespace {

asio::awaitable<Result<void>> send_play(AudioSender audio, std::string data,
                                        std::shared_ptr<StoredSound> stored, float gain,
                                        bool wait) {
    auto replies = oneshot<Result<void>>();  // g++ 12 rule 3
    auto ends = oneshot<Result<void>>();     // g++ 12 rule 3
    if (!audio.send(AudioPlay{std::move(data), gain, std::move(replies.first),
                              std::move(ends.first), std::move(stored)}))
        co_return Error{std::string(audio_stopped_text)};
    auto reply = co_await replies.second.receive();
    if (!reply)
        co_return Error{std::string(audio_stopped_text)};
    if (!*reply)
        co_return reply->error();
    if (!wait)
        co_return Result<void>{};
    // Dropped unfired is an end too; only an output that stopped taking samples is an error.
    auto end = co_await ends.second.receive();
    if (end && !*end)
        co_return end->error();
    co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<void>> play_sound(AudioSender audio, std::string data, float gain,
                                         bool wait) {
    return send_play(std::move(audio), std::move(data), nullptr, gain, wait);
}

asio::awaitable<Result<void>> play_sound(AudioSender audio, std::shared_ptr<StoredSound> sound,
                                         float gain, bool wait) {
    return send_play(std::move(audio), {}, std::move(sound), gain, wait);
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest wait while sounds play or wait: sounds decoded as they play are topped up, and
// a stalled or lost output is noticed, within it. The device also wakes the thread as soon as
// sounds finish, so that their ends are told at once.
constexpr auto longest_nap = 40ms;
// An output left without sounds this long is closed: an open device keeps waking.
constexpr auto idle_close = 3s;
// An output that takes no samples this long has stalled (a hung audio server, a stuck device):
// each of its sounds ends with an error at the latest this long after it started or after the
// output last took samples, rather than wait for it. A play waits as long for an output that
// does not open.
constexpr auto stall_margin = 3s;
// Decoded ahead of every voice before it starts, and kept ahead while it plays.
constexpr double lead_seconds = 0.5;
// Decoded per turn for a sound being kept, so that commands are not held up.
constexpr double slice_seconds = 1.0;

// A sound whose samples are still being decoded.
struct Decoding {
    std::shared_ptr<Pcm> pcm;
    std::unique_ptr<Decoder> decoder;
    std::shared_ptr<StoredSound> stored;         // kept once decoded; null for other sounds
    std::vector<std::shared_ptr<Voice>> voices;  // those playing it
};

// One sound of `playing`, owned by the audio thread.
struct Playing {
    std::shared_ptr<Voice> voice;
    OneShotSender<Result<void>> ended;
    Clock::time_point started;
};

// A play that waits for the output to open.
struct Waiting {
    AudioPlay play;
    Clock::time_point since;
};

Error stalled_error() {
    return Error{std::string(audio_stalled_text)};
}

class AudioThread {
public:
    explicit AudioThread(std::shared_ptr<detail::AudioQueue> queue)
        : queue_(std::move(queue)), cache_(queue_->cache), chunks_(queue_->chunks) {}

    void run() {
        std::vector<AudioCommand> commands;
        for (;;) {
            commands.clear();
            std::optional<Result<std::unique_ptr<Output>>> opened;
            {
                std::unique_lock lock(queue_->mutex);
                const auto ready = [&] {
                    return !queue_->commands.empty() || queue_->senders_gone ||
                           queue_->opened.has_value() || queue_->woken;
                };
                // A sound being kept is decoded without waiting; otherwise waking matters only
                // while something plays or waits, and an idle open output waits for its
                // closing time.
                if (keeping()) {
                } else if (!playing_.empty() || !decoding_.empty() || !waiting_.empty()) {
                    queue_->signal.wait_for(lock, longest_nap, ready);
                } else if (output_ || lost_) {
                    queue_->signal.wait_until(lock, idle_since_ + idle_close, ready);
                } else {
                    queue_->signal.wait(lock, ready);
                }
                queue_->woken = false;
                opened = std::exchange(queue_->opened, std::nullopt);
                // All that is queued is taken at once: the plays of a storm share one turn.
                while (!queue_->commands.empty()) {
                    commands.push_back(std::move(queue_->commands.front()));
                    queue_->commands.pop_front();
                }
                if (commands.empty() && !opened && queue_->senders_gone) {
                    queue_->thread_gone = true;
                    break;
                }
            }
            if (opened)
                adopt(std::move(*opened));
            for (auto& command : commands) {
                if (auto* play = std::get_if<AudioPlay>(&command))
                    handle(std::move(*play));
                else
                    stop();
            }
            const auto now = Clock::now();
            decode();
            sweep(now);
            expire_waiting(now);
            if (output_ && (leaving_ || !joining_.empty()))
                output_->update(joining_, std::exchange(leaving_, false));
            close_when_idle(now);
        }
        // Every sender is gone: sounds end with their notifiers dropped unfired.
        playing_.clear();
        waiting_.clear();
        decoding_.clear();
        joining_.clear();
        close_output_later(std::move(lost_));
        close_output_later(std::move(output_));
    }

private:
    // True while a sound that will be kept is still being decoded: it is decoded at once
    // rather than as it plays, so that the plays of a storm find it whole.
    bool keeping() const {
        return std::any_of(decoding_.begin(), decoding_.end(),
                           [](const Decoding& d) { return d.stored && !d.pcm->streaming; });
    }

    void handle(AudioPlay play) {
        // A device that went away while idle is noticed here, before a sound is lost on it.
        if (output_ && output_->lost())
            drop_output(Clock::now());
        if (!output_) {
            if (!opening_)
                open();
            waiting_.push_back(Waiting{std::move(play), Clock::now()});
            return;
        }
        start(std::move(play));
    }

    // The output opens on a helper thread: a server that does not answer holds up the helper,
    // never this thread.
    void open() {
        opening_ = true;
        const auto wake = [queue = std::weak_ptr(queue_)] {
            if (auto q = queue.lock()) {
                {
                    std::lock_guard lock(q->mutex);
                    q->woken = true;
                }
                q->signal.notify_one();
            }
        };
        open_output_later(
            wake,
            [queue = queue_](Result<std::unique_ptr<Output>> opened) {
                {
                    std::lock_guard lock(queue->mutex);
                    if (!queue->thread_gone)
                        queue->opened.emplace(std::move(opened));
                }
                queue->signal.notify_one();
                // Without a thread to take it, the output closes here, in the helper's turn.
            },
            std::move(lost_));
    }

    void adopt(Result<std::unique_ptr<Output>> opened) {
        opening_ = false;
        auto waiting = std::exchange(waiting_, {});
        if (!opened) {
            const Error error{"Aucune sortie audio disponible (" + opened.error().message + ")."};
            for (auto& w : waiting) w.play.reply.send(error);
            return;
        }
        output_ = std::move(*opened);
        idle_since_ = Clock::now();
        seen_finished_ = output_->finished();
        for (auto& w : waiting) start(std::move(w.play));
    }

    void start(AudioPlay play) {
        std::shared_ptr<Pcm> pcm;
        if (play.stored) {
            // Two plays that missed the cache at once bring the same file twice.
            if (!play.stored->pcm) {
                if (auto kept = cache_.find(play.stored->key))
                    play.stored = std::move(kept);
            }
            const auto& kept = play.stored->pcm;
            if (kept && kept->rate == output_->rate() && kept->channels == output_->channels())
                pcm = kept;
        }
        if (!pcm) {
            auto bytes = play.stored ? play.stored->bytes
                                     : std::make_shared<const std::string>(std::move(play.data));
            auto started = start_decoding(std::move(bytes), play.stored);
            if (!started) {
                play.reply.send(unreadable(started.error()));
                return;
            }
            pcm = std::move(*started);
        }
        auto voice = std::make_shared<Voice>(pcm, std::clamp(play.gain, 0.0f, 1.0f));
        if (!pcm->complete.load(std::memory_order_relaxed)) {
            for (auto& d : decoding_) {
                if (d.pcm == pcm)
                    d.voices.push_back(voice);
            }
        }
        joining_.push_back(voice);
        play.reply.send(Result<void>{});
        playing_.push_back(Playing{std::move(voice), std::move(play.ended), Clock::now()});
    }

    void stop() {
        for (auto& p : playing_) p.voice->stop.store(true, std::memory_order_relaxed);
        sweep_due_ = true;
        // A play still waiting for the output counts as started and stopped.
        for (auto& w : std::exchange(waiting_, {})) {
            w.play.reply.send(Result<void>{});
            w.play.ended.send(Result<void>{});
        }
    }

    // Opens the decoder and decodes the first moments of the sound.
    Result<std::shared_ptr<Pcm>> start_decoding(std::shared_ptr<const std::string> bytes,
                                                const std::shared_ptr<StoredSound>& stored) {
        auto decoder = Decoder::open(std::move(bytes), output_->rate(), output_->channels());
        if (!decoder)
            return decoder.error();
        // A sound to keep may fill what one sound may take of the cache; others only need
        // their lead.
        const std::size_t most = cache_.budget() / 4;
        const bool keep = stored && !stored->too_long && !stored->key.name.empty() &&
                          stored->bytes->size() <= most;
        const int rate = output_->rate();
        const int channels = output_->channels();
        const std::size_t slots = keep ? most / ChunkPool::chunk_bytes
                                       : samples_for(lead_seconds, rate, channels) / Pcm::chunk + 2;
        auto pcm = std::make_shared<Pcm>(rate, channels, slots, chunks_);
        pcm->streaming = !keep;
        if (auto filled = (*decoder)->fill(*pcm, samples_for(lead_seconds, *pcm), 0); !filled)
            return filled.error();
        if (keep && pcm->streaming)
            stored->too_long = true;
        Decoding job{pcm, std::move(*decoder), keep && !pcm->streaming ? stored : nullptr, {}};
        if (job.stored) {
            job.stored->pcm = pcm;
            cache_.keep(job.stored, job.stored->bytes->size() + pcm->bytes());
        }
        if (!pcm->complete.load(std::memory_order_relaxed))
            decoding_.push_back(std::move(job));
        return pcm;
    }

    void decode() {
        std::erase_if(decoding_, [&](Decoding& d) {
            Pcm& pcm = *d.pcm;
            // A voice out of the sweep left the mixer at the end of that turn: its slots are
            // free. Acquire: a finished voice has read its last sample.
            std::erase_if(d.voices, [](const std::shared_ptr<Voice>& v) {
                return v->dropped || v->finished.load(std::memory_order_acquire);
            });
            std::size_t ahead = 0;
            std::size_t behind = std::numeric_limits<std::size_t>::max();
            for (const auto& v : d.voices) {
                const std::size_t at = v->position.load(std::memory_order_acquire);
                ahead = std::max(ahead, at);
                behind = std::min(behind, at);
            }
            const bool heard = !d.voices.empty();
            if (!heard && (!d.stored || pcm.streaming))
                return true;  // nobody will hear the rest
            const std::size_t written = pcm.written.load(std::memory_order_relaxed);
            const std::size_t until = pcm.streaming ? ahead + samples_for(lead_seconds, pcm)
                                                    : written + samples_for(slice_seconds, pcm);
            (void)d.decoder->fill(pcm, until, heard ? behind : 0);
            if (pcm.streaming && d.stored) {
                d.stored->too_long = true;
                d.stored->pcm.reset();
                cache_.drop(*d.stored);
                d.stored.reset();
            }
            if (!pcm.complete.load(std::memory_order_relaxed))
                return false;
            if (d.stored && d.stored->pcm == d.pcm)
                cache_.resize(*d.stored, d.stored->bytes->size() + pcm.bytes());
            return true;
        });
    }

    // Ends the sounds that played out, were stopped, or sit on a stalled or lost output. The
    // list is walked only when one of those can have happened, never per command.
    void sweep(Clock::time_point now) {
        if (!output_)
            return;
        const bool lost = output_->lost();
        const std::uint64_t finished = output_->finished();
        const auto pulled = output_->pulled();
        const bool stalled = now - pulled > stall_margin;
        if (!lost && !sweep_due_ && finished == seen_finished_ &&
            !(stalled && now >= next_stall_look_))
            return;
        sweep_due_ = false;
        seen_finished_ = finished;
        if (stalled)
            next_stall_look_ = now + longest_nap;
        const bool was_playing = !playing_.empty();
        std::erase_if(playing_, [&](Playing& p) {
            Voice& voice = *p.voice;
            Result<void> end;
            if (lost || voice.finished.load(std::memory_order_acquire) ||
                voice.stop.load(std::memory_order_relaxed)) {
            } else if (stalled && now - std::max(p.started, pulled) > stall_margin) {
                voice.stop.store(true, std::memory_order_relaxed);
                end = stalled_error();
            } else {
                return false;
            }
            voice.dropped = true;
            p.ended.send(std::move(end));
            leaving_ = true;
            return true;
        });
        // A device that went away never finishes its sounds: they end, and the next play
        // opens another.
        if (lost)
            drop_output(now);
        else if (was_playing && playing_.empty())
            idle_since_ = now;
    }

    // Plays that waited for an output longer than a stalled output's sounds would have.
    void expire_waiting(Clock::time_point now) {
        while (!waiting_.empty() && now - waiting_.front().since > stall_margin) {
            waiting_.front().play.reply.send(stalled_error());
            waiting_.pop_front();
        }
    }

    void close_when_idle(Clock::time_point now) {
        if (lost_ && !opening_ && now >= idle_since_ + idle_close)
            close_output_later(std::move(lost_));
        if (!output_ || !playing_.empty() || now < idle_since_ + idle_close)
            return;
        // Closing a stalled device would hold up a helper until it recovers: it stays open.
        if (now - output_->pulled() > stall_margin) {
            idle_since_ = now;
            return;
        }
        close_output_later(std::move(output_));
    }

    // A lost output is closed once the next one has opened (or at its idle time): closing it
    // first would make that sound wait out a drain of nothing.
    void drop_output(Clock::time_point now) {
        for (auto& p : playing_) {
            p.voice->stop.store(true, std::memory_order_relaxed);
            p.voice->dropped = true;
            p.ended.send(Result<void>{});
        }
        playing_.clear();
        joining_.clear();
        // A lost device still calls back, for timing: its voices leave before their samples
        // are written over.
        output_->update(joining_, true);
        leaving_ = false;
        close_output_later(std::move(lost_));
        lost_ = std::move(output_);
        idle_since_ = now;
    }

    std::shared_ptr<detail::AudioQueue> queue_;
    SoundCache& cache_;
    std::shared_ptr<ChunkPool> chunks_;
    std::unique_ptr<Output> output_;
    std::unique_ptr<Output> lost_;  // gone away, not closed yet
    bool opening_ = false;
    std::deque<Waiting> waiting_;
    std::vector<Playing> playing_;
    std::vector<std::shared_ptr<Voice>> joining_;  // into the mixer at the end of the turn
    bool leaving_ = false;                         // out of the mixer at the end of the turn
    bool sweep_due_ = false;
    std::uint64_t seen_finished_ = 0;
    Clock::time_point next_stall_look_;
    std::vector<Decoding> decoding_;
    Clock::time_point idle_since_;
};

}  // namespace

Result<void> probe_sound(std::string data) {
    auto decoder = Decoder::open(std::make_shared<const std::string>(std::move(data)),
                                 detail::fallback_rate, detail::fallback_channels);
    if (!decoder)
        return unreadable(decoder.error());
    Pcm pcm(detail::fallback_rate, detail::fallback_channels, 4, std::make_shared<ChunkPool>(0));
    if (auto filled = (*decoder)->fill(pcm, 1, 0); !filled)
        return unreadable(filled.error());
    return {};
}

AudioSender spawn_audio_thread(std::size_t cache_bytes) {
    auto queue = std::make_shared<detail::AudioQueue>(cache_bytes);
    try {
        std::thread([queue] {
            pthread_setname_np(pthread_self(), "audio");
            AudioThread(queue).run();
        }).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "the audio thread can start\n");
        std::abort();
    }
    AudioSender sender;
    sender.handle_ = std::make_shared<AudioSender::Handle>(std::move(queue));
    return sender;
}

}  // namespace brivol
