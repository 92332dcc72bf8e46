#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs
# every test there. Leaks that belong to the libraries (GTK, WebKit, fontconfig) are suppressed
# by scripts/sanitize.supp; arguments go to ctest. JOBS (default: every core) bounds the build
# and the test run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
# Unoptimised: the optimised build of the record sources takes several times longer under ASan.
cmake -S "$root" -G Ninja -B "$build" -DBRIVOL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
jobs=${JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs" -- -k 0
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$root/scripts/sanitize.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
