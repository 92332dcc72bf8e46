/*
 * Plays sounds held in memory on a thread of their own. Callers queue commands; the audio thread
 * takes at most one per turn, decodes with FFmpeg into a ring for each sound, and SDL's callback
 * mixes those rings into the device's stream. The thread and the callback talk through atomics in
 * each voice. A sound is over when the callback marks its voice finished; the thread then removes
 * it and fires its end notice. The output is opened by the first play request, and again by a
 * later one if the device was lost.
 */
#include "audio.hpp"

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
#include <mutex>
#include <thread>
#include <vector>

namespace brivol {

namespace detail {

// The channel between the senders and one audio thread.
struct AudioQueue {
    std::mutex mutex;
    std::condition_variable signal;
    std::deque<AudioCommand> commands;
    // The thread acts on it only once the commands are used up, so what was queued before the last
    // sender went is still handled.
    bool senders_gone = false;
    bool thread_gone = false;
};

}  // namespace detail

// Shared by the senders, so that its destructor marks the moment the last one goes.
struct AudioSender::Handle {
    explicit Handle(std::shared_ptr<detail::AudioQueue> q) : queue(std::move(q)) {}
    ~Handle() {
        {
            std::lock_guard lock(queue->mutex);
            // Written under the mutex: otherwise the change could fall between the thread's check
            // and its sleep, and the notification would be missed until the wait times out.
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

void stop_sounds(const AudioSender& audio) {
    (void)audio.send(AudioStop{});
}

// The sender is taken by value and lives in the coroutine's frame, so the audio thread does not
// see its last sender go while this call is still waiting.
boost::asio::awaitable<Result<void>> play_sound(AudioSender audio, std::string data, float gain,
                                                bool wait) {
    // No structured bindings here: g++ 12 frees them twice inside a coroutine.
    auto replies = oneshot<Result<void>>();
    // A separate channel from the reply: the first tells whether the sound started, this one when
    // it is over.
    auto ends = oneshot<std::monostate>();
    if (!audio.send(
            AudioPlay{std::move(data), gain, std::move(replies.first), std::move(ends.first)}))
        co_return Error{std::string(audio_stopped_text)};
    // Answered once the first samples are decoded and the voice is in the mixer, not once the
    // sound has been heard. An empty reply means that the sending end went without answering.
    auto reply = co_await replies.second.receive();
    if (!reply)
        co_return Error{std::string(audio_stopped_text)};
    if (!*reply)
        co_return reply->error();
    if (wait)
        (void)co_await ends.second.receive();  // fired or dropped: both are the end
    co_return Result<void>{};
}

namespace {

// The longest sleep between two refills. It must stay well below the buffered time, here 40 ms
// against at least 500 ms of samples, or the device would run dry.
constexpr auto turn = std::chrono::milliseconds(40);
constexpr int fallback_rate = 48000;
constexpr int fallback_channels = 2;
constexpr double buffered_seconds = 0.5;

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

// Single-producer single-consumer ring of interleaved samples: the audio thread writes, the
// device callback reads.
class SampleRing {
public:
    // Rounds the capacity up to a power of two, so that a mask can replace the modulo: asking for
    // 5 gives 8 slots and mask 7, and position 10 falls in slot 10 & 7 = 2.
    explicit SampleRing(std::size_t at_least) {
        std::size_t capacity = 1;
        while (capacity < at_least) capacity <<= 1;
        samples_.assign(capacity, 0.0f);
        mask_ = capacity - 1;
    }

    // For the producer: it alone moves the head, so a relaxed load is enough there, while the
    // acquire on the tail makes sure the consumer is done with the slots counted as free.
    std::size_t free_space() const {
        return samples_.size() -
               (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
    }
    bool empty() const {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed);
    }

    // Producer. `count` must fit in free_space().
    void write(const float* in, std::size_t count) {
        std::size_t head = head_.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < count; ++i) samples_[(head + i) & mask_] = in[i];
        // The release store publishes the samples: a consumer that sees the new head also sees the
        // values written above.
        head_.store(head + count, std::memory_order_release);
    }

    // Consumer: adds up to `count` samples times `gain` into `out`; returns how many.
    std::size_t mix_into(float* out, std::size_t count, float gain) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        std::size_t n = std::min(count, head_.load(std::memory_order_acquire) - tail);
        for (std::size_t i = 0; i < n; ++i) out[i] += gain * samples_[(tail + i) & mask_];
        // Moved only after the samples were read; earlier, the producer could overwrite them
        // during the mix.
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<float> samples_;
    std::size_t mask_ = 0;
    // Both counters only grow and are masked on access, so their difference is the number of
    // stored samples and a full ring differs from an empty one. With 8 slots, head 10 and tail 5
    // leave 5 stored and 3 free.
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

// One sound as the device callback sees it.
struct Voice {
    explicit Voice(std::size_t capacity, float g) : ring(capacity), gain(g) {}
    SampleRing ring;
    float gain;
    // A request from the audio thread; the callback answers it by setting `finished`, and the
    // voice is removed after that.
    std::atomic<bool> stop{false};
    std::atomic<bool> input_done{false};  // the decoder has written its last sample
    std::atomic<bool> finished{false};    // set by the callback: nothing more will sound
};

// What the device callback mixes; the list changes only under the device lock.
struct Mixer {
    int channels = 2;
    std::vector<std::shared_ptr<Voice>> voices;

    static void callback(void* self, Uint8* stream, int length) {
        auto& mixer = *static_cast<Mixer*>(self);
        auto* out = reinterpret_cast<float*>(stream);
        // SDL gives the length in bytes: 8192 bytes are 2048 floats, or 1024 stereo frames.
        const std::size_t count = static_cast<std::size_t>(length) / sizeof(float);
        // The voices add to what is there, so the buffer must start as silence; it also stays
        // silent when no voice plays.
        std::fill(out, out + count, 0.0f);
        for (auto& voice : mixer.voices) {
            if (voice->finished.load(std::memory_order_relaxed))
                continue;
            if (voice->stop.load(std::memory_order_relaxed)) {
                voice->finished.store(true, std::memory_order_release);
                continue;
            }
            // Read the flag first: once it is set every sample is already in the ring.
            const bool input_done = voice->input_done.load(std::memory_order_acquire);
            const std::size_t mixed = voice->ring.mix_into(out, count, voice->gain);
            // A short read alone may just mean that the decoder is late, so the voice goes on
            // until the input is also done. If the last samples exactly fill the buffer, the next
            // callback finds 0 and ends it.
            if (mixed < count && input_done && voice->ring.empty())
                voice->finished.store(true, std::memory_order_release);
        }
        // Sums can leave the range: two voices at 0.8 make 1.6, cut to 1.0.
        for (std::size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    }
};

// The thread's connection to one output device.
class Output {
public:
    static Result<std::unique_ptr<Output>> open() {
        std::lock_guard lock(sdl_mutex());
        // Keeps SDL from taking over the process's interrupt and termination signals; it has to be
        // set before SDL is initialised.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Error{SDL_GetError()};
        auto output = std::unique_ptr<Output>(new Output());
        SDL_AudioSpec want{};
        SDL_AudioSpec native{};
        char* default_name = nullptr;
        want.freq = fallback_rate;
        want.channels = fallback_channels;
        if (SDL_GetDefaultAudioInfo(&default_name, &native, 0) == 0) {
            if (native.freq > 0)
                want.freq = native.freq;
            // A count outside 1 to 8 leaves the stereo fallback in place.
            if (native.channels > 0 && native.channels <= 8)
                want.channels = native.channels;
        }
        SDL_free(default_name);
        want.format = AUDIO_F32SYS;
        want.samples = 1024;
        want.callback = &Mixer::callback;
        // The callback keeps this address as long as the device is open, so the Output lives on
        // the heap and is passed around by pointer.
        want.userdata = &output->mixer_;
        // Rate and channel count may differ from the request, since the decoder converts to
        // whatever results. The sample format may not: the callback writes floats.
        const int changes = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
        SDL_AudioSpec have{};
        output->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
        if (output->device_ == 0) {
            std::string first_failure = SDL_GetError();
            const int count = SDL_GetNumAudioDevices(0);
            // When the default device does not open, the named ones are tried in order until one
            // does.
            for (int i = 0; i < count && output->device_ == 0; ++i) {
                if (const char* name = SDL_GetAudioDeviceName(i, 0))
                    output->device_ = SDL_OpenAudioDevice(name, 0, &want, &have, changes);
            }
            if (output->device_ == 0) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                output->subsystem_ = false;
                return Error{first_failure};
            }
        }
        // What the device really uses, not what was asked for; decoders are opened with these
        // values. A device opens paused, so no callback runs before they are stored.
        output->rate_ = have.freq;
        output->mixer_.channels = have.channels;
        SDL_PauseAudioDevice(output->device_, 0);
        return output;
    }

    ~Output() {
        std::lock_guard lock(sdl_mutex());
        // Closing the device ends its callbacks before `mixer_`, which they read, is destroyed.
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        if (subsystem_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    int rate() const { return rate_; }
    int channels() const { return mixer_.channels; }

    // True once the device has gone away: nothing plays on it any more.
    bool lost() const { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

    void add(std::shared_ptr<Voice> voice) {
        SDL_LockAudioDevice(device_);
        mixer_.voices.push_back(std::move(voice));
        SDL_UnlockAudioDevice(device_);
    }
    // Once this returns the callback no longer uses the voice: the lock waits for a running
    // callback, and the next one reads the shortened list.
    void remove(const Voice* voice) {
        SDL_LockAudioDevice(device_);
        std::erase_if(mixer_.voices, [voice](const auto& v) { return v.get() == voice; });
        SDL_UnlockAudioDevice(device_);
    }

private:
    Output() = default;
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = true;
    int rate_ = fallback_rate;
    Mixer mixer_;
};

struct FormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct IoCloser {
    void operator()(AVIOContext* p) const {
        // The buffer is freed through the context because libavformat may have replaced the one
        // first given to it, and avio_context_free() leaves it to the caller.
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

// Decodes one file held in memory into interleaved float samples at the device's rate and
// channel count. The format is recognised from the content alone.
class Decoder {
public:
    static Result<std::unique_ptr<Decoder>> open(std::string data, int rate, int channels) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        auto d = std::unique_ptr<Decoder>(new Decoder());
        // Has to be in place before the input is opened, since opening already reads through the
        // callbacks below.
        d->data_ = std::move(data);
        d->rate_ = rate;
        d->channels_ = channels;
        constexpr int io_size = 4096;
        auto* buffer = static_cast<unsigned char*>(av_malloc(io_size));
        d->io_.reset(avio_alloc_context(buffer, io_size, 0, d.get(), &Decoder::read, nullptr,
                                        &Decoder::seek));
        AVFormatContext* format = avformat_alloc_context();
        format->pb = d->io_.get();
        // Marks the I/O context as the caller's, so closing the format leaves it to `io_`.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only plain audio containers: playlist and reference formats would open other files.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", "mp3,wav,ogg,flac,mp4,aac", 0);
        int rc = avformat_open_input(&format, nullptr, nullptr, &options);
        av_dict_free(&options);
        if (rc < 0)
            return Error{av_text(rc)};
        // Owned only from here: avformat_open_input() frees the context itself when it fails, and
        // an earlier owner would free it a second time.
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

    // Fills the ring as far as it goes. Ends the input on the end of the data or on a fault;
    // the fault is returned only when nothing at all was decoded.
    Result<void> fill(Voice& voice) {
        while (!voice.input_done.load(std::memory_order_relaxed)) {
            if (offset_ < pending_.size()) {
                std::size_t n = std::min(pending_.size() - offset_, voice.ring.free_space());
                // Only whole frames go in, or the channels would shift. With 262144 free slots and
                // 6 channels, 262140 samples are written. When not even one frame fits, the rest
                // stays in pending_ for the next call.
                n -= n % static_cast<std::size_t>(channels_);
                if (n == 0)
                    return {};
                voice.ring.write(pending_.data() + offset_, n);
                offset_ += n;
                // From here on a fault no longer counts as an unreadable file: the sound just ends
                // after what was decoded.
                produced_ = true;
                continue;
            }
            // Reached only when every pending sample is in the ring, so nothing is lost by
            // clearing.
            pending_.clear();
            offset_ = 0;
            if (auto more = decode_more(); !more) {
                // Set after the last write to the ring; the release pairs with the callback's
                // acquire, so the callback cannot take the sound for over while samples remain
                // unseen.
                voice.input_done.store(true, std::memory_order_release);
                if (!produced_)
                    return more.error();
            } else if (!*more) {
                voice.input_done.store(true, std::memory_order_release);
            }
        }
        return {};
    }

private:
    Decoder() = default;

    static int read(void* self, uint8_t* buf, int size) {
        auto& d = *static_cast<Decoder*>(self);
        // `position_` never passes the size, since seek() refuses such targets, so this cannot
        // wrap. At the end libavformat expects the end-of-file code, not a count of 0.
        const std::size_t left = d.data_.size() - d.position_;
        if (left == 0)
            return AVERROR_EOF;
        const std::size_t n = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buf, d.data_.data() + d.position_, n);
        d.position_ += n;
        return static_cast<int>(n);
    }

    static int64_t seek(void* self, int64_t offset, int whence) {
        auto& d = *static_cast<Decoder*>(self);
        const auto size = static_cast<int64_t>(d.data_.size());
        int64_t base = 0;
        // The force flag is only a hint and is masked off, or the cases would not match. A size
        // query answers without moving the position.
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
        // Compared this way round so that a huge offset cannot overflow a sum. With 100 bytes and
        // the position at 40, a relative seek accepts -40 to 60; 60 lands exactly at the end,
        // which is allowed.
        if (offset > size - base || offset < -base)
            return AVERROR(EINVAL);
        d.position_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }

    // Converts one decoded frame (or drains the resampler when `frame` is null) into pending_.
    Result<void> convert(const AVFrame* frame) {
        // The resampler is built from the first decoded frame, which supplies the input's format,
        // rate and layout. Draining without one means that no frame ever came, so nothing is held
        // back.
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
            int rc = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, rate_, &in,
                                         static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
            // Kept before the layout is released, which resets it.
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
        // An upper bound that includes samples the resampler still holds: 1152 samples from 44100
        // to 48000 Hz need room for at least 1254. The vector is cut back to the real number after
        // the conversion.
        const int room = swr_get_out_samples(swr_.get(), in_samples);
        if (room <= 0)
            return {};
        const std::size_t at = pending_.size();
        pending_.resize(at + static_cast<std::size_t>(room) * channels_);
        auto* out = reinterpret_cast<uint8_t*>(pending_.data() + at);
        // A null input makes the resampler give out its delayed tail.
        const int got = swr_convert(
            swr_.get(), &out, room,
            frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in_samples);
        if (got < 0) {
            pending_.resize(at);
            return Error{av_text(got)};
        }
        pending_.resize(at + static_cast<std::size_t>(got) * channels_);
        return {};
    }

    // True when pending_ may have grown, false at the end of the data.
    Result<bool> decode_more() {
        for (;;) {
            // Finished frames are asked for first, since one packet can hold several; a new packet
            // is read only when the decoder answers EAGAIN.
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
                // The decoder is empty but the resampler may still hold samples: this pass
                // collects them and answers true, and the next call answers false.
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
                // The null packet puts the decoder in draining mode, so the next rounds receive
                // its remaining frames and then the end.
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
            // Done for packets of other streams too, such as cover art, since the same packet
            // object is reused for the next read.
            av_packet_unref(packet_.get());
            if (bad_packets_ >= max_bad_packets)
                return Error{av_text(rc < 0 ? rc : AVERROR_INVALIDDATA)};
        }
    }

    // Counted over the whole file, not in a row: the sixteenth damaged packet ends the decoding.
    // Any other send error jumps straight to this number and leaves by the same exit.
    static constexpr int max_bad_packets = 16;

    std::string data_;
    std::size_t position_ = 0;
    int rate_ = fallback_rate;
    int channels_ = fallback_channels;
    int stream_ = -1;
    // Declared before `format_`, so destroyed after it: closing the format may still use the I/O
    // context.
    std::unique_ptr<AVIOContext, IoCloser> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    std::unique_ptr<AVCodecContext, CodecCloser> codec_;
    std::unique_ptr<SwrContext, SwrCloser> swr_;
    std::unique_ptr<AVPacket, PacketCloser> packet_;
    std::unique_ptr<AVFrame, FrameCloser> frame_;
    // Converted samples that the ring had no room for yet; those before `offset_` are already
    // written.
    std::vector<float> pending_;
    std::size_t offset_ = 0;
    bool produced_ = false;
    bool drained_ = false;
    int bad_packets_ = 0;
};

Error unreadable(const Error& cause) {
    return Error{"Ce fichier son n'est pas lisible (" + cause.message + ")."};
}

// One sound of `playing`, owned by the audio thread.
struct Playing {
    std::shared_ptr<Voice> voice;
    std::unique_ptr<Decoder> decoder;
    OneShotSender<std::monostate> ended;
};

class AudioThread {
public:
    explicit AudioThread(std::shared_ptr<detail::AudioQueue> queue) : queue_(std::move(queue)) {}

    void run() {
        for (;;) {
            std::optional<AudioCommand> command;
            {
                std::unique_lock lock(queue_->mutex);
                // The timeout gives playing sounds their refill when no command comes. With
                // commands still queued the condition already holds, so the next turn starts
                // without sleeping.
                queue_->signal.wait_for(
                    lock, turn, [&] { return !queue_->commands.empty() || queue_->senders_gone; });
                if (!queue_->commands.empty()) {
                    // Taken out under the lock but handled after it, so senders never wait for a
                    // file to be decoded.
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
            refill();
            sweep();
        }
        // Every sender is gone: sounds end with their notifiers dropped unfired.
        if (output_) {
            for (auto& p : playing_) output_->remove(p.voice.get());
        }
        playing_.clear();
        output_.reset();
    }

private:
    void handle(AudioPlay play) {
        if (!output_) {
            auto opened = Output::open();
            if (!opened) {
                play.reply.send(
                    Error{"Aucune sortie audio disponible (" + opened.error().message + ")."});
                return;
            }
            output_ = std::move(*opened);
        }
        auto decoder = Decoder::open(std::move(play.data), output_->rate(), output_->channels());
        if (!decoder) {
            play.reply.send(unreadable(decoder.error()));
            return;
        }
        // Half a second at 48000 Hz in stereo is 24000 * 2 = 48000 samples, which the ring rounds
        // up to 65536.
        const auto capacity = static_cast<std::size_t>(buffered_seconds * output_->rate()) *
                              static_cast<std::size_t>(output_->channels());
        auto voice = std::make_shared<Voice>(capacity, std::clamp(play.gain, 0.0f, 1.0f));
        // The ring is filled before the device sees the voice, so the sound starts without a gap,
        // and a file that yields nothing is refused before it reaches the mixer.
        if (auto filled = (*decoder)->fill(*voice); !filled) {
            play.reply.send(unreadable(filled.error()));
            return;
        }
        output_->add(voice);
        play.reply.send(Result<void>{});
        playing_.push_back(Playing{std::move(voice), std::move(*decoder), std::move(play.ended)});
    }

    void refill() {
        for (auto& p : playing_) {
            // A stopped voice is about to be removed, so decoding more for it would be wasted. One
            // whose input is done returns from fill() at once.
            if (!p.voice->stop.load(std::memory_order_relaxed))
                (void)p.decoder->fill(*p.voice);
        }
    }

    void sweep() {
        if (!output_)
            return;
        // A device that went away never finishes its sounds: end them all and reopen later.
        const bool lost = output_->lost();
        std::erase_if(playing_, [&](Playing& p) {
            if (!lost && !p.voice->finished.load(std::memory_order_acquire))
                return false;
            // Taken out of the mixer before the notice goes out, so whoever waits for the end
            // finds the voice gone from the device.
            output_->remove(p.voice.get());
            p.ended.send(std::monostate{});
            return true;
        });
        if (lost)
            output_.reset();
    }

    std::shared_ptr<detail::AudioQueue> queue_;
    std::unique_ptr<Output> output_;
    std::vector<Playing> playing_;
};

}  // namespace

Result<void> probe_sound(std::string data) {
    auto decoder = Decoder::open(std::move(data), fallback_rate, fallback_channels);
    if (!decoder)
        return unreadable(decoder.error());
    // Nothing reads this ring, so fill() returns once it is full: 65536 samples, about 0.68 s of
    // stereo at 48000 Hz. Only the beginning of a longer file is tested, without opening a device.
    Voice voice(fallback_rate, 1.0f);
    if (auto filled = (*decoder)->fill(voice); !filled)
        return unreadable(filled.error());
    return {};
}

AudioSender spawn_audio_thread() {
    auto queue = std::make_shared<detail::AudioQueue>();
    try {
        // The detached thread keeps the queue alive through its own copy of the pointer and ends
        // by itself after the last sender goes.
        std::thread([queue] {
            pthread_setname_np(pthread_self(), "audio");
            AudioThread(queue).run();
        }).detach();
    } catch (const std::system_error&) {
        std::fprintf(stderr, "the audio thread can start\n");
        std::abort();
    }
    AudioSender sender;
    // Made after the thread has started, which is harmless: `senders_gone` is set by the handle's
    // destructor, so a thread that sees no sender yet just waits.
    sender.handle_ = std::make_shared<AudioSender::Handle>(std::move(queue));
    return sender;
}

}  // namespace brivol
