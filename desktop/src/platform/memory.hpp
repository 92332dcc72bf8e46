#pragma once

namespace brivol {

// The program links jemalloc; the tests and benchmarks that link the backend alone keep glibc's
// allocator. These do what each allocator needs.

// Any thread: gives the allocator's free pages back to the system, and the blocks the calling
// thread's cache holds (release_thread_cache).
void release_free_memory();

// The calling thread's: gives the freed blocks its allocator cache keeps for reuse back to the
// heap. An idle thread's cache keeps the last blocks it freed, strewn over pages that a storm
// otherwise left empty: each keeps its page.
void release_thread_cache();

// Whether the allocator grows a thread's own heap by a system call a page at a time (glibc's
// arenas), so that a thread with bursts of allocations is better grown once ahead.
bool allocator_grows_by_page();

}  // namespace brivol
