/*
 * Decodes a sound file held in memory into interleaved 16-bit samples, using FFmpeg for the
 * container, the codec and the resampling. Opening builds the demuxer over callbacks that read the
 * memory, then the codec. After that, fill drives everything: it asks decode_more for a frame,
 * convert appends the resampled samples to a pending buffer, and fill copies them into the Pcm's
 * chunks and publishes the count. The pending buffer and its offset survive between calls, so fill
 * can stop when it has enough and go on later from the same place. The decoder itself holds no
 * lock, so calls on one object must not overlap.
 */
#include "sounds/decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

#include "platform/c_handle.hpp"

namespace brivol::detail {

namespace {

std::string av_text(int code) {
    // av_strerror writes a generic text even for a code it does not know, so its return value is
    // not needed.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The context leaves its buffer to its owner.
void free_io(AVIOContext* p) {
    // Freed through the context because FFmpeg may have replaced the buffer it was first given.
    av_freep(&p->buffer);
    avio_context_free(&p);
}

class FileDecoder final : public Decoder {
public:
    // Each early return destroys `d`, whose handles free whatever was built so far.
    static Result<std::unique_ptr<Decoder>> open_file(std::shared_ptr<const std::string> data,
                                                      int rate, int channels) {
        // The log level is global to the process, so it is set once for all decoders.
        static std::once_flag quiet;
        std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
        auto d = std::unique_ptr<FileDecoder>(new FileDecoder());
        d->data_ = std::move(data);
        d->rate_ = rate;
        d->channels_ = channels;
        constexpr int io_size = 4096;
        auto* buffer = static_cast<unsigned char*>(av_malloc(io_size));
        // The callbacks get the decoder's raw address. It stays valid because later moves hand
        // over the unique_ptr, not the object. The 0 makes the context read-only.
        d->io_.reset(avio_alloc_context(buffer, io_size, 0, d.get(), &FileDecoder::read, nullptr,
                                        &FileDecoder::seek));
        AVFormatContext* format = avformat_alloc_context();
        format->pb = d->io_.get();
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only plain audio containers: playlist and reference formats would open other files.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "format_whitelist", "mp3,wav,ogg,flac,mp4,aac", 0);
        int rc = avformat_open_input(&format, nullptr, nullptr, &options);
        // Opening leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&options);
        if (rc < 0)
            return Error{av_text(rc)};
        // Owned only from here: a failed avformat_open_input has already freed the context.
        d->format_.reset(format);
        if ((rc = avformat_find_stream_info(format, nullptr)) < 0)
            return Error{av_text(rc)};
        const AVCodec* codec = nullptr;
        // Asking for audio passes over other streams, such as a cover picture. The result is the
        // stream's index, or a negative error.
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
        return std::unique_ptr<Decoder>(std::move(d));
    }

    Result<void> fill(Pcm& pcm, std::size_t until, std::size_t in_use_from) override {
        // Relaxed is enough, as the thread that decodes is the only one that writes this count.
        std::size_t written = pcm.written.load(std::memory_order_relaxed);
        const auto frame = static_cast<std::size_t>(pcm.channels);
        // `until` is a minimum, not a cap: a copy is limited by the chunk and the pending samples,
        // so a call may write past it.
        while (written < until) {
            if (offset_ == pending_size_) {
                pending_size_ = offset_ = 0;
                auto more = decode_more();
                // The end and a fault both make the count final. The fault is reported only if no
                // sample ever came out; otherwise the sound just ends early.
                if (!more || !*more) {
                    pcm.complete.store(true, std::memory_order_release);
                    if (!more && !produced_)
                        return more.error();
                    return {};
                }
                // Back to the test, as a decoded frame may yield no samples while the resampler
                // still holds them.
                continue;
            }
            const std::size_t index = written / Pcm::chunk;
            if (index >= pcm.slots.size()) {
                pcm.streaming = true;
                // Slot reuse must not overtake a reader. With 4 slots and in_use_from at 20000,
                // chunk 1 is still needed: chunk 4 may replace chunk 0, but chunk 5 would fall on
                // slot 1, so the loop stops.
                if (index >= in_use_from / Pcm::chunk + pcm.slots.size())
                    break;
            }
            auto& slot = pcm.slots[index % pcm.slots.size()];
            // A reused slot keeps its memory, so `allocated` never exceeds the slot count.
            if (!slot) {
                slot = pcm.pool->take();
                ++pcm.allocated;
            }
            // A copy never crosses a chunk. At 40000 written, the chunk is 2 and the place in it
            // 7232, so at most 9152 samples go in before the next round takes another slot.
            const std::size_t n =
                std::min(pending_size_ - offset_, Pcm::chunk - written % Pcm::chunk);
            std::memcpy(slot.get() + written % Pcm::chunk, pending_.data() + offset_,
                        n * sizeof(Sample));
            offset_ += n;
            written += n;
            produced_ = true;
            // Stored after the copy and with release order, so a reader that acquires the count
            // also sees the samples under it. Rounding down keeps a partial frame unpublished.
            pcm.written.store(written - written % frame, std::memory_order_release);
        }
        return {};
    }

private:
    FileDecoder() = default;

    static int read(void* self, uint8_t* buf, int size) {
        auto& d = *static_cast<FileDecoder*>(self);
        // Cannot wrap, since neither read nor seek moves position_ past the size.
        const std::size_t left = d.data_->size() - d.position_;
        if (left == 0)
            return AVERROR_EOF;
        const std::size_t n = std::min(left, static_cast<std::size_t>(size));
        std::memcpy(buf, d.data_->data() + d.position_, n);
        d.position_ += n;
        return static_cast<int>(n);
    }

    static int64_t seek(void* self, int64_t offset, int whence) {
        auto& d = *static_cast<FileDecoder*>(self);
        const auto size = static_cast<int64_t>(d.data_->size());
        int64_t base = 0;
        // AVSEEK_FORCE is only a hint added to the mode. AVSEEK_SIZE asks for the length and must
        // not move the position.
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
        // Compared without adding first, so a huge offset cannot overflow. With 1000 bytes and
        // position 400, a relative 600 lands on the end, where the next read reports it, and 601
        // is refused.
        if (offset > size - base || offset < -base)
            return AVERROR(EINVAL);
        d.position_ = static_cast<std::size_t>(base + offset);
        return base + offset;
    }

    // Converts one decoded frame (or drains the resampler when `frame` is null) into pending_.
    Result<void> convert(const AVFrame* frame) {
        // Built from the first decoded frame, whose format is then known. Draining before any
        // frame came has nothing to give.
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
            // Read before the uninit below, which resets the layout.
            const int in_channels = in.nb_channels;
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&out);
            if (rc < 0)
                return Error{av_text(rc)};
            swr_.reset(swr);
            if (in_channels == 1) {
                // A mono file sounds at its own level on every output channel.
                std::vector<double> matrix(static_cast<std::size_t>(channels_), 1.0);
                // The matrix only counts if it is set before swr_init. For stereo output it is
                // {1.0, 1.0}.
                swr_set_matrix(swr, matrix.data(), 1);
            }
            if ((rc = swr_init(swr)) < 0)
                return Error{av_text(rc)};
        }
        const int in_samples = frame ? frame->nb_samples : 0;
        // An upper bound per channel, including samples the resampler kept from earlier frames.
        const int room = swr_get_out_samples(swr_.get(), in_samples);
        if (room <= 0)
            return {};
        // Grown, never shrunk nor cleared: every sample is written before it is read.
        const std::size_t need = pending_size_ + static_cast<std::size_t>(room) * channels_;
        if (pending_.size() < need)
            pending_.resize(need);
        // Taken after the resize, which may move the storage.
        auto* out = reinterpret_cast<uint8_t*>(pending_.data() + pending_size_);
        const int got = swr_convert(
            swr_.get(), &out, room,
            frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, in_samples);
        if (got < 0)
            return Error{av_text(got)};
        // Only what was really produced counts: a room of 1100 stereo frames reserves 2200
        // samples, but 1024 converted frames add 2048.
        pending_size_ += static_cast<std::size_t>(got) * channels_;
        return {};
    }

    // True when pending_ may have grown, false at the end of the data.
    Result<bool> decode_more() {
        for (;;) {
            // Frames are taken until the codec asks for more input (EAGAIN); only then is a packet
            // read.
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
                // The first end flushes the resampler's tail and returns true so that fill
                // collects it; the second end returns false.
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
                // Packets of other streams are dropped. A failure other than damaged data jumps to
                // the limit and so ends the decoding at once.
                rc = avcodec_send_packet(codec_.get(), packet_.get());
                // A damaged packet is skipped; the next ones may still decode.
                if (rc == AVERROR_INVALIDDATA)
                    ++bad_packets_;
                else if (rc < 0)
                    bad_packets_ = max_bad_packets;
            }
            // Released before the limit is tested, so the error return leaves no packet data
            // behind.
            av_packet_unref(packet_.get());
            if (bad_packets_ >= max_bad_packets)
                return Error{av_text(rc < 0 ? rc : AVERROR_INVALIDDATA)};
        }
    }

    // Counted over the whole file: a good packet does not reset the count.
    static constexpr int max_bad_packets = 16;

    std::shared_ptr<const std::string> data_;
    std::size_t position_ = 0;
    int rate_ = fallback_rate;
    int channels_ = fallback_channels;
    int stream_ = -1;
    // Members are destroyed in reverse order, so format_, which reads through io_, must stay
    // declared after it.
    CHandle<AVIOContext, free_io> io_;
    CHandle<AVFormatContext, avformat_close_input> format_;
    CHandle<AVCodecContext, avcodec_free_context> codec_;
    CHandle<SwrContext, swr_free> swr_;
    CHandle<AVPacket, av_packet_free> packet_;
    CHandle<AVFrame, av_frame_free> frame_;
    // Only the samples from offset_ up to pending_size_ are waiting; the vector's own size is just
    // the room reached so far.
    std::vector<Sample> pending_;
    std::size_t pending_size_ = 0;
    std::size_t offset_ = 0;
    bool produced_ = false;
    bool drained_ = false;
    int bad_packets_ = 0;
};

}  // namespace

Result<std::unique_ptr<Decoder>> Decoder::open(std::shared_ptr<const std::string> data, int rate,
                                               int channels) {
    return FileDecoder::open_file(std::move(data), rate, channels);
}

Error unreadable(const Error& cause) {
    return Error{"Ce fichier son n'est pas lisible (" + cause.message + ")."};
}

}  // namespace brivol::detail
