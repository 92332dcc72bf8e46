#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actions/populated.hpp"
#include "model/actions_status.hpp"

namespace brivol {

// The waiting runs' descriptions as JSON texts, in queue order; runs accepted together with the
// same text share it. The texts are kept in blocks that never change once full: a snapshot
// shares those and copies only the last, so that taking one costs little however long the
// queue. A block holds its texts joined by commas, as the status lists them: a stretch of runs
// accepted one by one is written in one piece. Not synchronised.
class QueuedTexts {
    // `count` runs described by the `size` bytes at `offset` of the block's text; a comma
    // separates it from the entry before.
    struct Entry {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::uint32_t count = 0;
    };
    struct Block {
        std::basic_string<char, std::char_traits<char>, PopulatedAllocator<char>> text;
        std::vector<Entry, PopulatedAllocator<Entry>> entries;
        bool grouped = false;  // an entry stands for more than one run
        void clear() {         // keeps the text's room for the next block
            text.clear();
            entries.clear();
            grouped = false;
        }
    };

public:
    // A copy of the texts at one moment, readable without the owner's lock.
    class Snapshot {
    public:
        // The texts in queue order, into `out` (cleared first), as few pieces as the runs
        // accepted together allow; they borrow this snapshot.
        void texts(std::vector<QueuedText>& out) const;

    private:
        friend class QueuedTexts;
        std::vector<std::shared_ptr<const Block>> full_;
        Block last_;
        std::size_t first_entry_ = 0;
        std::uint32_t first_taken_ = 0;
    };

    void push_back(std::string_view text, std::uint32_t count);
    void pop_front();  // one run
    void clear();
    Snapshot snapshot() const;

private:
    static constexpr std::size_t block_size = 64 * 1024;
    static constexpr std::size_t block_entries = 1024;
    const Block& first() const { return full_.empty() ? last_ : *full_.front(); }

    std::deque<std::shared_ptr<const Block>> full_;
    Block last_;
    // In the first block (full_'s front, else last_): the entries whose runs are all gone, and
    // the runs gone of the next one.
    std::size_t first_entry_ = 0;
    std::uint32_t first_taken_ = 0;
};

}  // namespace brivol
