#pragma once

// Decoding of sound files into the samples that an audio thread mixes.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "result.hpp"

namespace brivol::detail {

inline constexpr int fallback_rate = 48000;
inline constexpr int fallback_channels = 2;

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

// Decodes one file held in memory into interleaved 16-bit samples at the output's rate and
// channel count, once, into a Pcm. The format is recognised from the content alone.
class Decoder {
public:
    virtual ~Decoder() = default;
    static Result<std::unique_ptr<Decoder>> open(std::shared_ptr<const std::string> data, int rate,
                                                 int channels);
    // Appends samples to `pcm` until `until` are written, the end of the data, or (for a sound
    // too long to keep) the first slot still in use below `in_use_from`. A fault ends the
    // sound; it is returned only when nothing at all was decoded.
    virtual Result<void> fill(Pcm& pcm, std::size_t until, std::size_t in_use_from) = 0;
};

// The text of a sound that cannot be decoded.
Error unreadable(const Error& cause);

inline std::size_t samples_for(double seconds, int rate, int channels) {
    return static_cast<std::size_t>(seconds * rate) * static_cast<std::size_t>(channels);
}

inline std::size_t samples_for(double seconds, const Pcm& pcm) {
    return samples_for(seconds, pcm.rate, pcm.channels);
}

}  // namespace brivol::detail
