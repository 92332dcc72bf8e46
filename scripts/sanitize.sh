#!/usr/bin/env bash
# Checking builds, each in a folder of its own, and their tests:
#   scripts/sanitize.sh [address] [ctest arguments]: AddressSanitizer and
#     UndefinedBehaviorSanitizer into build-asan/, every test;
#   scripts/sanitize.sh thread [test program arguments]: ThreadSanitizer into build-tsan/, the test
#     programs of the parts whose data threads share (service, async, actions, HTTP, speech).
# What belongs to the libraries, or is tolerated on purpose, is suppressed by scripts/sanitize.supp
# (each tool reads its own kind of line). JOBS (default: every core) bounds the build and the
# tests run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
mode=address
if [ "${1:-}" = address ] || [ "${1:-}" = thread ]; then
    mode=$1
    shift
fi

# The lines of sanitize.supp of the given kinds, into a file the tool reads.
suppressions() {
    local out=$1
    shift
    grep -E "^($(IFS='|'; echo "$*")):" "$root/scripts/sanitize.supp" >"$out" || true
}

if [ "$mode" = address ]; then
    build="$root/build-asan"
    # Unoptimised: the optimised build of the record sources takes several times longer under ASan.
    cmake -S "$root" -G Ninja -B "$build" -DBRIVOL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build "$build" -j "$jobs" -- -k 0
    suppressions "$build/leak.supp" leak
    export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0
    export LSAN_OPTIONS=suppressions=$build/leak.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    cd "$build"
    ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
    exit 0
fi

build="$root/build-tsan"
flags=-fsanitize=thread
# Unoptimised, as above. The flags go to every target; the project's own sanitizer option stays off.
# The fences the sanitizer does not model are Asio's, whose one report is suppressed.
launcher=$(command -v ccache || true)
cmake -S "$root" -G Ninja -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags -Wno-tsan" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher} >/dev/null
mapfile -t programs < <(ninja -C "$build" -t targets all |
    sed -n -E 's/^((service|actions|speech|async)_[a-z_]+_test|async_test|platform_http_test): .*/\1/p' | sort -u)
cmake --build "$build" -j "$jobs" --target "${programs[@]}" -- -k 0
suppressions "$build/thread.supp" race thread mutex signal deadlock called_from_lib
# A report fails its program (exit code 66) but lets it run on, so that one run shows them all.
export TSAN_OPTIONS="suppressions=$build/thread.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1:history_size=4"
# Tests left out here, each for its reason: a webhook whose body of more than 8 MB must be answered
# within the test's one-second limit, which the sanitizer's slowdown (ten times and more) misses.
declare -A left_out=([actions_webhook_test]=Webhook.StepRequestsAndOutcomes)
logs="$build/logs"
rm -rf "$logs"
mkdir -p "$logs"
cd "$build/tests"
# One program, its log kept; a failed one is listed.
run_program() {
    local program=$1 args=("${@:2}")
    if [ -n "${left_out[$program]:-}" ]; then
        args+=("--gtest_filter=-${left_out[$program]}")
    fi
    timeout 900 "./$program" "${args[@]}" >"$logs/$program.log" 2>&1 || echo "$program" >>"$logs/failed"
}
# At most JOBS programs at once, each given 900 s.
for program in "${programs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_program "$program" "$@" &
done
wait
if [ -s "$logs/failed" ]; then
    for program in $(sort "$logs/failed"); do
        echo "== $program"
        grep -E -A40 "WARNING: ThreadSanitizer|\[  FAILED  \]" "$logs/$program.log" | head -200
    done
    echo "ThreadSanitizer: $(wc -l <"$logs/failed") of ${#programs[@]} programs failed (logs in $logs)"
    exit 1
fi
echo "ThreadSanitizer: ${#programs[@]} programs clean"
