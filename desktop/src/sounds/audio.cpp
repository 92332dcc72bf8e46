#include "sounds/audio.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <SDL2/SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace brivol {

namespace detail {

using Sample = std::int16_t;
using Chunk = std::unique_ptr<Sample[]>;

// Sample memory of one audio thread, handed from sound to sound: memory fresh from the system
// costs a page fault per page on its first use, in the middle of playback.
class ChunkPool {
public:
    static constexpr std::size_t chunk = 16384;  // samples
    static constexpr std::size_t chunk_bytes = chunk * sizeof(Sample);

    explicit ChunkPool(std::size_t max_spare_bytes) : max_spare_(max_spare_bytes / chunk_bytes) {}

    Chunk take() {
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                Chunk c = std::move(spare_.back());
                spare_.pop_back();
                return c;
            }
        }
        return std::make_unique_for_overwrite<Sample[]>(chunk);
    }

    void give(std::vector<Chunk>& chunks) {
        std::lock_guard lock(mutex_);
        for (auto& c : chunks) {
            if (c && spare_.size() < max_spare_)
                spare_.push_back(std::move(c));
        }
    }

private:
    const std::size_t max_spare_;
    std::mutex mutex_;
    std::vector<Chunk> spare_;
};

// The channel between the senders and one audio thread.
struct AudioQueue {
    explicit AudioQueue(std::size_t cache_bytes)
        : cache(cache_bytes), chunks(std::make_shared<ChunkPool>(cache_bytes / 2)) {}
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<AudioCommand> commands;
    bool senders_gone = false;
    bool thread_gone = false;
    SoundCache cache;
    std::shared_ptr<ChunkPool> chunks;
};

// Decoded samples of one sound, interleaved 16-bit in one output format. The audio thread
// appends them chunk by chunk and publishes how many there are; device callbacks read only
// what is published. Chunk i lives in slot i modulo the slot count: a sound longer than its
// slots reuses those that every voice has passed.
struct Pcm {
    static constexpr std::size_t chunk = ChunkPool::chunk;

    Pcm(int rate_, int channels_, std::size_t slot_count, std::shared_ptr<ChunkPool> pool_)
        : rate(rate_),
          channels(channels_),
          slots(std::max<std::size_t>(slot_count, 4)),
          pool(std::move(pool_)) {}
    ~Pcm() { pool->give(slots); }
    Pcm(const Pcm&) = delete;
    Pcm& operator=(const Pcm&) = delete;

    const Sample* at(std::size_t sample) const {
        return slots[(sample / chunk) % slots.size()].get() + sample % chunk;
    }
    std::size_t bytes() const { return allocated * ChunkPool::chunk_bytes; }

    const int rate;
    const int channels;
    std::vector<Chunk> slots;
    const std::shared_ptr<ChunkPool> pool;
    std::atomic<std::size_t> written{0};  // whole frames only
    std::atomic<bool> complete{false};    // `written` is final
    // Audio thread only.
    bool streaming = false;  // not kept whole: slots are reused
    std::size_t allocated = 0;
};

}  // namespace detail

using detail::Chunk;
using detail::ChunkPool;
using detail::Pcm;
using detail::Sample;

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

boost::asio::awaitable<Result<void>> send_play(AudioSender audio, std::string data,
                                               std::shared_ptr<StoredSound> stored, float gain,
                                               bool wait) {
    // No structured bindings here: g++ 12 frees them twice inside a coroutine.
    auto replies = oneshot<Result<void>>();
    auto ends = oneshot<std::monostate>();
    if (!audio.send(AudioPlay{std::move(data), gain, std::move(replies.first),
                              std::move(ends.first), std::move(stored)}))
        co_return Error{std::string(audio_stopped_text)};
    auto reply = co_await replies.second.receive();
    if (!reply)
        co_return Error{std::string(audio_stopped_text)};
    if (!*reply)
        co_return reply->error();
    if (wait)
        (void)co_await ends.second.receive();  // fired or dropped: both are the end
    co_return Result<void>{};
}

}  // namespace

boost::asio::awaitable<Result<void>> play_sound(AudioSender audio, std::string data, float gain,
                                                bool wait) {
    return send_play(std::move(audio), std::move(data), nullptr, gain, wait);
}

boost::asio::awaitable<Result<void>> play_sound(AudioSender audio,
                                                std::shared_ptr<StoredSound> sound, float gain,
                                                bool wait) {
    return send_play(std::move(audio), {}, std::move(sound), gain, wait);
}

namespace {

using namespace std::chrono_literals;

constexpr auto turn = 40ms;
// The longest wait while sounds play: sounds decoded as they play are topped up, and a lost
// device is noticed, within it.
constexpr auto longest_nap = 250ms;
// An output left without sounds this long is closed: an open device keeps waking.
constexpr auto idle_close = 3s;
constexpr int fallback_rate = 48000;
constexpr int fallback_channels = 2;
// Decoded ahead of every voice before it starts, and kept ahead while it plays.
constexpr double lead_seconds = 0.5;
// Decoded per turn for a sound being kept, so that commands are not held up.
constexpr double slice_seconds = 1.0;

// SDL's audio subsystem and device list are process-wide; the two threads take turns.
std::mutex& sdl_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One sound as the device callback sees it.
struct Voice {
    Voice(std::shared_ptr<const Pcm> p, float g) : pcm(std::move(p)), gain(g / 32768.0f) {}
    const std::shared_ptr<const Pcm> pcm;
    const float gain;                      // per unit of a 16-bit sample
    std::atomic<std::size_t> position{0};  // samples mixed; written by the callback
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};  // set by the callback: nothing more will sound
};

// What the device callback mixes; the list changes only under the device lock.
struct Mixer {
    std::vector<std::shared_ptr<Voice>> voices;

    static void callback(void* self, Uint8* stream, int length) {
        auto& mixer = *static_cast<Mixer*>(self);
        auto* out = reinterpret_cast<float*>(stream);
        const std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
        std::fill(out, out + count, 0.0f);
        for (auto& voice : mixer.voices) {
            if (voice->finished.load(std::memory_order_relaxed))
                continue;
            if (voice->stop.load(std::memory_order_relaxed)) {
                voice->finished.store(true, std::memory_order_release);
                continue;
            }
            mix(*voice, out, count);
        }
        for (std::size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    }

    static void mix(Voice& voice, float* out, std::size_t count) {
        const Pcm& pcm = *voice.pcm;
        // Read the flag first: once it is set every sample is published.
        const bool complete = pcm.complete.load(std::memory_order_acquire);
        const std::size_t end = pcm.written.load(std::memory_order_acquire);
        std::size_t position = voice.position.load(std::memory_order_relaxed);
        std::size_t done = 0;
        while (done < count && position < end) {
            const std::size_t n =
                std::min({count - done, end - position, Pcm::chunk - position % Pcm::chunk});
            const Sample* in = pcm.at(position);
            float* to = out + done;
            const float gain = voice.gain;
            for (std::size_t i = 0; i < n; ++i) to[i] += gain * static_cast<float>(in[i]);
            done += n;
            position += n;
        }
        voice.position.store(position, std::memory_order_release);
        if (complete && position >= end)
            voice.finished.store(true, std::memory_order_release);
    }
};

// The thread's connection to one output device.
class Output {
public:
    static Result<std::unique_ptr<Output>> open() {
        auto mixer = std::make_unique<Mixer>();
        SDL_AudioSpec have{};
        auto device = open_device(*mixer, have);
        if (!device)
            return device.error();
        return std::unique_ptr<Output>(new Output(*device, std::move(mixer), have));
    }

    ~Output() {
        std::lock_guard lock(sdl_mutex());
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // True once the device has gone away: nothing plays on it any more.
    bool lost() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

    void add(std::shared_ptr<Voice> voice) {
        SDL_LockAudioDevice(device_);
        mixer_->voices.push_back(std::move(voice));
        SDL_UnlockAudioDevice(device_);
    }
    void remove(const Voice* voice) {
        SDL_LockAudioDevice(device_);
        std::erase_if(mixer_->voices, [voice](const auto& v) { return v.get() == voice; });
        SDL_UnlockAudioDevice(device_);
    }

private:
    Output(SDL_AudioDeviceID device, std::unique_ptr<Mixer> mixer, const SDL_AudioSpec& have)
        : device_(device), mixer_(std::move(mixer)), rate_(have.freq), channels_(have.channels) {}

    // The default device, else the first other device that opens; the subsystem stays
    // initialised only with an open device.
    static Result<SDL_AudioDeviceID> open_device(Mixer& mixer, SDL_AudioSpec& have) {
        std::lock_guard lock(sdl_mutex());
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Error{SDL_GetError()};
        SDL_AudioSpec want{};
        SDL_AudioSpec native{};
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
        want.userdata = &mixer;
        const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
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
        SDL_PauseAudioDevice(device, 0);
        return device;
    }

    const SDL_AudioDeviceID device_;
    const std::unique_ptr<Mixer> mixer_;  // the callback's; its address is the device's
    const int rate_;
    const int channels_;
};

struct FormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct IoCloser {
    void operator()(AVIOContext* p) const {
        av_freep(&p->buffer);
        avio_context_free(&p);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwrCloser {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};

// Decodes one file held in memory into interleaved 16-bit samples at the output's rate and
// channel count, once, into a Pcm. The format is recognised from the content alone.
class Decoder {
public:
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<const std::string> data, int rate,
                                                 int channels) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        auto d = std::unique_ptr<Decoder>(new Decoder());
        d->data_ = std::move(data);
        d->rate_ = rate;
        d->channels_ = channels;
        constexpr int io_size = 4096;
        auto* buffer = static_cast<unsigned char*>(av_malloc(io_size));
        d->io_.reset(avio_alloc_context(buffer, io_size, 0, d.get(), &Decoder::read, nullptr,
                                        &Decoder::seek));
        AVFormatContext* format = avformat_alloc_context();
        format->pb = d->io_.get();
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only plain audio containers: playlist and reference formats would open other files.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", "mp3,wav,ogg,flac,mp4,aac", 0);
        int rc = avformat_open_input(&format, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (rc < 0)
            return Error{av_text(rc)};
        d->format_.reset(format);
        if ((rc = avformat_find_stream_info(format, nullptr)) < 0)
            return Error{av_text(rc)};
        const AVCodec* codec = nullptr;
        rc = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (rc < 0 || !codec)
            return Error{av_text(rc < 0 ? rc : AVERROR_DECODER_NOT_FOUND)};
        d->stream_ = rc;
        d->codec_.reset(avcodec_alloc_context3(codec));
        if ((rc = avcodec_parameters_to_context(d->codec_.get(),
                                                format->streams[d->stream_]->codecpar)) < 0 ||
            (rc = avcodec_open2(d->codec_.get(), codec, nullptr)) < 0)
            return Error{av_text(rc)};
        d->packet_.reset(av_packet_alloc());
        d->frame_.reset(av_frame_alloc());
        return d;
    }

    // Appends samples to `pcm` until `until` are written, the end of the data, or (for a sound
    // too long to keep) the first slot still in use below `in_use_from`. A fault ends the
    // sound; it is returned only when nothing at all was decoded.
    Result<void> fill(Pcm& pcm, std::size_t until, std::size_t in_use_from) {
        std::size_t written = pcm.written.load(std::memory_order_relaxed);
        const auto frame = static_cast<std::size_t>(pcm.channels);
        while (written < until) {
            if (offset_ == pending_size_) {
                pending_size_ = offset_ = 0;
                auto more = decode_more();
                if (!more || !*more) {
                    pcm.complete.store(true, std::memory_order_release);
                    if (!more && !produced_)
                        return more.error();
                    return {};
                }
                continue;
            }
            const std::size_t index = written / Pcm::chunk;
            if (index >= pcm.slots.size()) {
                pcm.streaming = true;
                if (index >= in_use_from / Pcm::chunk + pcm.slots.size())
                    break;
            }
            auto& slot = pcm.slots[index % pcm.slots.size()];
            if (!slot) {
                slot = pcm.pool->take();
                ++pcm.allocated;
            }
            const std::size_t n =
                std::min(pending_size_ - offset_, Pcm::chunk - written % Pcm::chunk);
            std::memcpy(slot.get() + written % Pcm::chunk, pending_.data() + offset_,
                        n * sizeof(Sample));
            offset_ += n;
            written += n;
            produced_ = true;
            pcm.written.store(written - written % frame, std::memory_order_release);
        }
        return {};
    }

private:
    Decoder() = default;

    static int read(void* self, uint8_t* buf, int size) {
        auto& d = *static_cast<Decoder*>(self);
        const std::size_t left = d.data_->size() - d.position_;
        if (left == 0)
            return AVERROR_EOF;
        const std::size_t n = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buf, d.data_->data() + d.position_, n);
        d.position_ += n;
        return static_cast<int>(n);
    }

    static int64_t seek(void* self, int64_t offset, int whence) {
        auto& d = *static_cast<Decoder*>(self);
        const auto size = static_cast<int64_t>(d.data_->size());
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                break;
            case SEEK_CUR:
                base = static_cast<int64_t>(d.position_);
                break;
            case SEEK_END:
                base = size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (offset > size - base || offset < -base)
            return AVERROR(EINVAL);
        d.position_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }

    // Converts one decoded frame (or drains the resampler when `frame` is null) into pending_.
    Result<void> convert(const AVFrame* frame) {
        if (!swr_) {
            if (!frame)
                return {};
            AVChannelLayout in{};
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
                frame->ch_layout.nb_channels == 0)
                av_channel_layout_default(&in, std::max(frame->ch_layout.nb_channels, 1));
            else
                av_channel_layout_copy(&in, &frame->ch_layout);
            AVChannelLayout out{};
            av_channel_layout_default(&out, channels_);
            SwrContext* swr = nullptr;
            int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate_, &in,
                                         static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
            const int in_channels = in.nb_channels;
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            if (rc < 0)
                return Error{av_text(rc)};
            swr_.reset(swr);
            if (in_channels == 1) {
                // A mono file sounds at its own level on every output channel.
                std::vector<double> matrix(static_cast<std::size_t>(channels_), 1.0);
                swr_set_matrix(swr, matrix.data(), 1);
            }
            if ((rc = swr_init(swr)) < 0)
                return Error{av_text(rc)};
        }
        const int in_samples = frame ? frame->nb_samples : 0;
        const int room = swr_get_out_samples(swr_.get(), in_samples);
        if (room <= 0)
            return {};
        // Grown, never shrunk nor cleared: every sample is written before it is read.
        const std::size_t need = pending_size_ + static_cast<std::size_t>(room) * channels_;
        if (pending_.size() < need)
            pending_.resize(need);
        auto* out = reinterpret_cast<uint8_t*>(pending_.data() + pending_size_);
        const int got = swr_convert(
            swr_.get(), &out, room,
            frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in_samples);
        if (got < 0)
            return Error{av_text(got)};
        pending_size_ += static_cast<std::size_t>(got) * channels_;
        return {};
    }

    // True when pending_ may have grown, false at the end of the data.
    Result<bool> decode_more() {
        for (;;) {
            int rc = avcodec_receive_frame(codec_.get(), frame_.get());
            if (rc == 0) {
                auto converted = convert(frame_.get());
                av_frame_unref(frame_.get());
                if (!converted)
                    return converted.error();
                return true;
            }
            if (rc == AVERROR_EOF) {
                if (drained_)
                    return false;
                drained_ = true;
                if (auto converted = convert(nullptr); !converted)
                    return converted.error();
                return true;
            }
            if (rc != AVERROR(EAGAIN))
                return Error{av_text(rc)};
            rc = av_read_frame(format_.get(), packet_.get());
            if (rc == AVERROR_EOF) {
                // The decoder gives its last frames, then the end.
                if ((rc = avcodec_send_packet(codec_.get(), nullptr)) < 0)
                    return Error{av_text(rc)};
                continue;
            }
            if (rc < 0)
                return Error{av_text(rc)};
            if (packet_->stream_index == stream_) {
                rc = avcodec_send_packet(codec_.get(), packet_.get());
                // A damaged packet is skipped; the next ones may still decode.
                if (rc == AVERROR_INVALIDDATA)
                    ++bad_packets_;
                else if (rc < 0)
                    bad_packets_ = max_bad_packets;
            }
            av_packet_unref(packet_.get());
            if (bad_packets_ >= max_bad_packets)
                return Error{av_text(rc < 0 ? rc : AVERROR_INVALIDDATA)};
        }
    }

    static constexpr int max_bad_packets = 16;

    std::shared_ptr<const std::string> data_;
    std::size_t position_ = 0;
    int rate_ = fallback_rate;
    int channels_ = fallback_channels;
    int stream_ = -1;
    std::unique_ptr<AVIOContext, IoCloser> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<SwrContext, SwrCloser> swr_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    std::unique_ptr<AVFrame, FrameCloser> frame_;
    std::vector<Sample> pending_;
    std::size_t pending_size_ = 0;
    std::size_t offset_ = 0;
    bool produced_ = false;
    bool drained_ = false;
    int bad_packets_ = 0;
};

Error unreadable(const Error& cause) {
    return Error{"Ce fichier son n'est pas lisible (" + cause.message + ")."};
}

std::size_t samples_for(double seconds, int rate, int channels) {
    return static_cast<std::size_t>(seconds * rate) * static_cast<std::size_t>(channels);
}

std::size_t samples_for(double seconds, const Pcm& pcm) {
    return samples_for(seconds, pcm.rate, pcm.channels);
}

// A sound whose samples are still being decoded.
struct Decoding {
    std::shared_ptr<Pcm> pcm;
    std::unique_ptr<Decoder> decoder;
    std::shared_ptr<StoredSound> stored;  // kept once decoded; null for other sounds
};

// One sound of `playing`, owned by the audio thread.
struct Playing {
    std::shared_ptr<Voice> voice;
    OneShotSender<std::monostate> ended;
};

class AudioThread {
public:
    explicit AudioThread(std::shared_ptr<detail::AudioQueue> queue)
        : queue_(std::move(queue)), cache_(queue_->cache), chunks_(queue_->chunks) {}

    void run() {
        for (;;) {
            std::optional<AudioCommand> command;
            {
                std::unique_lock lock(queue_->mutex);
                const auto ready = [&] {
                    return !queue_->commands.empty() || queue_->senders_gone;
                };
                // A sound being kept is decoded without waiting; otherwise waking matters only
                // while something plays, and an idle open output waits for its closing time.
                if (keeping()) {
                } else if (!playing_.empty() || !decoding_.empty()) {
                    queue_->signal.wait_for(lock, next_look(), ready);
                } else if (output_) {
                    queue_->signal.wait_until(lock, idle_since_ + idle_close, ready);
                } else {
                    queue_->signal.wait(lock, ready);
                }
                if (!queue_->commands.empty()) {
                    command = std::move(queue_->commands.front());
                    queue_->commands.pop_front();
                } else if (queue_->senders_gone) {
                    queue_->thread_gone = true;
                    break;
                }
            }
            if (command) {
                if (auto* play = std::get_if<AudioPlay>(&*command))
                    handle(std::move(*play));
                else
                    for (auto& p : playing_) p.voice->stop.store(true, std::memory_order_relaxed);
            }
            decode();
            sweep();
            if (output_ && playing_.empty() &&
                std::chrono::steady_clock::now() >= idle_since_ + idle_close)
                output_.reset();
        }
        // Every sender is gone: sounds end with their notifiers dropped unfired.
        if (output_) {
            for (auto& p : playing_) output_->remove(p.voice.get());
        }
        playing_.clear();
        decoding_.clear();
        output_.reset();
    }

private:
    // True while a sound that will be kept is still being decoded: it is decoded at once
    // rather than as it plays, so that the plays of a storm find it whole.
    bool keeping() const {
        return std::any_of(decoding_.begin(), decoding_.end(),
                           [](const Decoding& d) { return d.stored && !d.pcm->streaming; });
    }

    // How long until the sounds need a look: a sound's end is noticed within a turn of it,
    // and a stopped sound at the next turn.
    std::chrono::steady_clock::duration next_look() const {
        std::chrono::steady_clock::duration wait = longest_nap;
        for (const auto& p : playing_) {
            const Voice& voice = *p.voice;
            if (voice.stop.load(std::memory_order_relaxed) ||
                voice.finished.load(std::memory_order_relaxed))
                return turn;
            const Pcm& pcm = *voice.pcm;
            if (!pcm.complete.load(std::memory_order_acquire))
                continue;
            const std::size_t left = pcm.written.load(std::memory_order_relaxed) -
                                     voice.position.load(std::memory_order_relaxed);
            const auto ends_in = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(left) /
                                              (static_cast<double>(pcm.rate) * pcm.channels)));
            wait = std::min(wait, std::max<std::chrono::steady_clock::duration>(ends_in, turn));
        }
        return wait;
    }

    void handle(AudioPlay play) {
        if (!output_) {
            auto opened = Output::open();
            if (!opened) {
                play.reply.send(
                    Error{"Aucune sortie audio disponible (" + opened.error().message + ")."});
                return;
            }
            output_ = std::move(*opened);
            idle_since_ = std::chrono::steady_clock::now();
        }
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
        output_->add(voice);
        play.reply.send(Result<void>{});
        playing_.push_back(Playing{std::move(voice), std::move(play.ended)});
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
        Decoding job{pcm, std::move(*decoder), keep && !pcm->streaming ? stored : nullptr};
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
            std::size_t ahead = 0;
            std::size_t behind = std::numeric_limits<std::size_t>::max();
            bool heard = false;
            for (const auto& p : playing_) {
                // Acquire: a finished voice has read its last sample, its slot may be reused.
                if (p.voice->pcm != d.pcm || p.voice->finished.load(std::memory_order_acquire))
                    continue;
                const std::size_t at = p.voice->position.load(std::memory_order_acquire);
                ahead = std::max(ahead, at);
                behind = std::min(behind, at);
                heard = true;
            }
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

    void sweep() {
        if (!output_)
            return;
        // A device that went away never finishes its sounds: end them all and reopen later.
        const bool lost = output_->lost();
        const bool was_playing = !playing_.empty();
        std::erase_if(playing_, [&](Playing& p) {
            if (!lost && !p.voice->finished.load(std::memory_order_acquire))
                return false;
            output_->remove(p.voice.get());
            p.ended.send(std::monostate{});
            return true;
        });
        if (lost)
            output_.reset();
        else if (was_playing && playing_.empty())
            idle_since_ = std::chrono::steady_clock::now();
    }

    std::shared_ptr<detail::AudioQueue> queue_;
    SoundCache& cache_;
    std::shared_ptr<ChunkPool> chunks_;
    std::unique_ptr<Output> output_;
    std::vector<Playing> playing_;
    std::vector<Decoding> decoding_;
    std::chrono::steady_clock::time_point idle_since_;
};

}  // namespace

Result<void> probe_sound(std::string data) {
    auto decoder = Decoder::open(std::make_shared<const std::string>(std::move(data)),
                                 fallback_rate, fallback_channels);
    if (!decoder)
        return unreadable(decoder.error());
    Pcm pcm(fallback_rate, fallback_channels, 4, std::make_shared<ChunkPool>(0));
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
