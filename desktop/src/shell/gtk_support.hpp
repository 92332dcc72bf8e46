#pragma once

#include <memory>

// As GLib declares it, so that this header needs none of its headers.
typedef struct _GError GError;

namespace brivol {

// Owners of GLib values, shared by the GTK host's units.
struct GObjectUnref {
    void operator()(void* object) const;
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const;
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* p) const;
};
using GCharPtr = std::unique_ptr<char, GFree>;

// Test and measurement aid: BRIVOL_TRACE_PAGE=1 writes "brivol-trace: " lines on stderr for the
// end of the setup step, finished page loads and answered page calls (names only, never values).
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace brivol
