#pragma once

// Storage for what a storm piles up on the thread that reads the live service's frames. Fresh
// pages touched one at a time fault one at a time, and in a virtual machine such a fault costs
// about ten times what the page costs when a mapping is populated whole: a queue of 50,000 runs
// is thousands of pages, all faulted while later frames wait.

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <new>
#include <utility>

namespace brivol {

// Blocks of `mapped_from` bytes or more are mappings of their own, populated when taken and
// unmapped when given back; smaller ones come from the heap.
template <class T>
struct PopulatedAllocator {
    using value_type = T;
    static constexpr std::size_t mapped_from = 8 * 1024;

    PopulatedAllocator() noexcept = default;
    template <class U>
    PopulatedAllocator(const PopulatedAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>()))
            throw std::bad_array_new_length();
        if (n * sizeof(T) < mapped_from)
            return std::allocator<T>().allocate(n);
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < mapped_from)
            std::allocator<T>().deallocate(p, n);
        else
            munmap(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const PopulatedAllocator<U>&) const noexcept {
        return true;
    }
};

// A first-in, first-out queue in segments from PopulatedAllocator: each segment twice the last
// up to `largest_segment` bytes, so a short queue stays on the heap and a long one takes its
// pages a quarter MiB at a time. A segment goes back once its items have all left, the last one
// too when it is a mapping. Not synchronised.
template <class T>
class PopulatedQueue {
public:
    static constexpr std::size_t largest_segment = 256 * 1024;

    PopulatedQueue() = default;
    PopulatedQueue(PopulatedQueue&& other) noexcept { swap(other); }
    PopulatedQueue& operator=(PopulatedQueue&& other) noexcept {
        PopulatedQueue(std::move(other)).swap(*this);
        return *this;
    }
    ~PopulatedQueue() { clear(); }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& front() { return segments_.front().items[segments_.front().begin]; }

    void push_back(T value) {
        if (segments_.empty() || segments_.back().end == segments_.back().capacity)
            add_segment();
        Segment& last = segments_.back();
        new (last.items + last.end) T(std::move(value));
        ++last.end;
        ++size_;
    }
    void pop_front() {
        Segment& first = segments_.front();
        first.items[first.begin].~T();
        ++first.begin;
        --size_;
        if (first.begin < first.end)
            return;
        if (segments_.size() > 1 ||
            first.capacity * sizeof(T) >= PopulatedAllocator<T>::mapped_from) {
            release(first);
            segments_.pop_front();
        } else {
            first.begin = first.end = 0;  // a heap segment stays for the next runs
        }
    }
    void clear() {
        for (Segment& segment : segments_) {
            for (std::size_t i = segment.begin; i < segment.end; ++i) segment.items[i].~T();
            release(segment);
        }
        segments_.clear();
        size_ = 0;
    }
    // Every item, front first.
    template <class F>
    void for_each(F&& f) const {
        for (const Segment& segment : segments_)
            for (std::size_t i = segment.begin; i < segment.end; ++i) f(segment.items[i]);
    }
    void swap(PopulatedQueue& other) noexcept {
        segments_.swap(other.segments_);
        std::swap(size_, other.size_);
    }

private:
    struct Segment {
        T* items = nullptr;
        std::size_t capacity = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    static constexpr std::size_t first_items = 16;
    static constexpr std::size_t most_items = std::max<std::size_t>(1, largest_segment / sizeof(T));

    void add_segment() {
        const std::size_t capacity =
            segments_.empty()
                ? first_items
                : std::min(most_items, std::max(first_items, segments_.back().capacity * 2));
        Segment segment;
        segment.items = PopulatedAllocator<T>().allocate(capacity);
        segment.capacity = capacity;
        segments_.push_back(segment);
    }
    static void release(Segment& segment) {
        PopulatedAllocator<T>().deallocate(segment.items, segment.capacity);
    }

    std::deque<Segment> segments_;
    std::size_t size_ = 0;
};

}  // namespace brivol
