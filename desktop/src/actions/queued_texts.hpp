#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brivol {

// The waiting runs' descriptions as JSON texts, in queue order, each led by a comma. They are
// kept in blocks that never change once full: a snapshot shares those and copies only the last,
// so that taking one costs little however long the queue. Not synchronised.
class QueuedTexts {
public:
    // A copy of the texts at one moment, readable without the owner's lock.
    struct Snapshot {
        std::vector<std::shared_ptr<const std::string>> blocks;
        std::size_t skip = 0;  // bytes at the front of the first block that are gone
        std::string last;
        // The texts, in pieces that may cut a text anywhere.
        std::vector<std::string_view> pieces() const;
    };

    void push_back(std::string_view text);
    // Drops the first text, which push_back was given with `size` bytes.
    void pop_front(std::size_t size);
    void clear();
    Snapshot snapshot() const;

private:
    static constexpr std::size_t block_size = 64 * 1024;
    std::deque<std::shared_ptr<const std::string>> full_;
    std::string last_;
    std::size_t skip_ = 0;  // into the first block: full_'s front, else last_
};

}  // namespace brivol
