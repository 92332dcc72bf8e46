/*
 * Writes optional trace lines to stderr, each call first checking one cached switch.
 */
#include "shell/gtk_support.hpp"

#include <glib-object.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace brivol {

namespace {

bool tracing() {
    // Read once, on the first call; later changes to the variable have no effect. Unset, empty and
    // "0" mean off, but "00" means on.
    static const bool on = [] {
        const char* value = std::getenv("BRIVOL_TRACE_PAGE");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

}  // namespace

void trace(const char* format, ...) {
    if (!tracing())
        return;
    std::fprintf(stderr, "brivol-trace: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace brivol
