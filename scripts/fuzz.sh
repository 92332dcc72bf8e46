#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each, starting from its seeds in
# fuzz/corpus/<target> (copied: what a run finds stays out of the tree).
# Usage: scripts/fuzz.sh [--seconds N | --runs N] [--build-dir DIR (already built)] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
limit=(-max_total_time=60)
build="$root/build-fuzz"
prebuilt=0
while (($#)); do
    case "$1" in
    --seconds) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2" -seed=1); shift 2 ;;
    --build-dir) build="$2"; prebuilt=1; shift 2 ;;
    *) break ;;
    esac
done
targets=("$@")
((${#targets[@]})) || targets=(json_fuzz page_message_fuzz text_fuzz files_fuzz)

if ((!prebuilt)); then
    cmake -S "$root" -G Ninja -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DBRIVOL_FUZZ=ON >/dev/null
    cmake --build "$build" --target brivol_fuzzers
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in "${targets[@]}"; do
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    cp -R "$root/fuzz/corpus/$target/." "$corpus/"
    echo "== $target"
    "$build/fuzz/$target" "${limit[@]}" -max_len=4096 -print_final_stats=1 "$corpus"
    rm -rf "$corpus"
    trap - EXIT
done
