#!/usr/bin/env bash
# Measures a clean build of every target, without the compiler cache and with warnings as errors:
# the build's wall time and CPU time, and for each compile and link its CPU time and peak memory.
# Usage: measure-build.sh [build-dir] [jobs]   (defaults: build-measure/ and 3 jobs)
# The wall time depends on what else the machine runs; CPU and memory figures hardly do.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# As the compiler and linker launcher: runs one step under GNU time and appends
# "wall user sys peak-KiB output" to the log, the output named from the build folder.
if [ "${1:-}" = "--step" ]; then
    build=$2
    shift 2
    output=unknown
    previous=
    for argument in "$@"; do
        [ "$previous" = -o ] && output=$(realpath -m "$argument")
        previous=$argument
    done
    output=${output#"$build"/}
    exec /usr/bin/time -a -o "$build/steps.log" -f "%e %U %S %M ${output//%/%%}" "$@"
fi

build=$(realpath -m "${1:-$root/build-measure}")
jobs=${2:-3}
[ -x /usr/bin/time ] || { echo "GNU time is missing: bash scripts/install.sh" >&2; exit 1; }
rm -rf "$build"
mkdir -p "$build"
log=$build/steps.log
# One path, so that the fuzz targets' own build (a project of its own) takes it over too.
launcher=$build/measure-step
printf '#!/bin/sh\nexec "%s" --step "%s" "$@"\n' "$root/scripts/measure-build.sh" "$build" >"$launcher"
chmod +x "$launcher"
CCACHE_DISABLE=1 cmake -S "$root" -G Ninja -B "$build" -DBRIVOL_WERROR=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" >/dev/null
CCACHE_DISABLE=1 /usr/bin/time -o "$build/build.time" -f "%e %U %S" \
    cmake --build "$build" -j "$jobs" >"$build/build.out" 2>&1 ||
    { tail -n 30 "$build/build.out"; echo "the build failed: $build/build.out" >&2; exit 1; }

# One line a step: CPU seconds, peak MiB, compile or link, output. GNU time adds a line of its own
# before the figures of a step that failed.
grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+ ' "$log" | awk -v root="${root#/}/" '{
    path = $5
    kind = path ~ /\.o$/ ? "compile" : "link"
    sub("CMakeFiles/[^/]*\\.dir/", "", path)
    gsub(root, "", path)
    sub("\\.o$", "", path)
    printf "%.2f %.0f %s %s\n", $2 + $3, $4 / 1024, kind, path
}' | sort -k1,1gr >"$build/steps.txt"

read -r wall user sys <"$build/build.time"
awk -v jobs="$jobs" -v wall="$wall" -v user="$user" -v sys="$sys" '
    { cpu[$3] += $1; steps[$3]++; total += $1; if ($2 > peak[$3]) { peak[$3] = $2; at[$3] = $4 } }
    $2 > 1200 { heavy++ }
    END {
        printf "clean build at -j%d: %d compiles, %d links\n", jobs, steps["compile"], steps["link"]
        printf "  wall time                     %7.0f s\n", wall
        printf "  CPU, whole build (time)       %7.0f s\n", user + sys
        printf "  CPU, sum of the steps         %7.0f s (compiles %.0f s, links %.0f s)\n", total,
            cpu["compile"], cpu["link"]
        printf "  largest peak memory, compile  %7d MiB  %s\n", peak["compile"], at["compile"]
        printf "  largest peak memory, link     %7d MiB  %s\n", peak["link"], at["link"]
        printf "  steps above 1200 MiB          %7d\n", heavy
    }' "$build/steps.txt"
echo "ten slowest steps:"
echo "    CPU s  peak MiB  output"
head -n 10 "$build/steps.txt" | awk '{ printf "  %7.1f  %8d  %s\n", $1, $2, $4 }'
echo "every step: $build/steps.txt"
