#include "platform/memory.hpp"

#include <malloc.h>

#include <cstddef>

// Resolved only where jemalloc is linked.
extern "C" int mallctl(const char*, void*, std::size_t*, void*, std::size_t) __attribute__((weak));

namespace brivol {

void release_free_memory() {
    release_thread_cache();
    if (mallctl != nullptr)
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);  // 4096: every arena
    else
        malloc_trim(0);
}

void release_thread_cache() {
    // glibc's thread cache holds a few blocks per size: malloc_trim's pass is enough there.
    if (mallctl != nullptr)
        mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0);
}

bool allocator_grows_by_page() {
    return mallctl == nullptr;
}

}  // namespace brivol
