#pragma once

namespace brivol {

// The program links jemalloc; the tests and benchmarks that link the backend alone keep glibc's
// allocator. These do what each allocator needs.

// Any thread: gives the allocator's free pages back to the system.
void release_free_memory();

// Whether the allocator grows a thread's own heap by a system call a page at a time (glibc's
// arenas), so that a thread with bursts of allocations is better grown once ahead.
bool allocator_grows_by_page();

}  // namespace brivol
