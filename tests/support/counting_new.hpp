#pragma once

// Heap allocations counted by a replaced global operator new. Include it in one source file of
// an executable: the replacements are defined here.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace brivol::testing_support {

// Every operator new of the process so far.
inline std::atomic<std::uint64_t> allocations{0};

}  // namespace brivol::testing_support

// g++ 12 flags the malloc/free pair below once both are inlined into a caller.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    brivol::testing_support::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
