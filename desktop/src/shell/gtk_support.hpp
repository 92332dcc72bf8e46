#pragma once

#include <glib-object.h>

#include "platform/c_handle.hpp"

namespace brivol {

// Owners of GLib values, shared by the GTK host's units.
template <class T>
using GObjectPtr = CHandle<T, g_object_unref>;
using GErrorPtr = CHandle<GError, g_error_free>;
using GCharPtr = CHandle<char, g_free>;

// Test and measurement aid: BRIVOL_TRACE_PAGE=1 writes "brivol-trace: " lines on stderr for the
// end of the setup step, finished page loads and answered page calls (names only, never values).
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace brivol
