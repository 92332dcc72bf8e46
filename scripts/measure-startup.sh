#!/usr/bin/env bash
# Measures the program under Xvfb: time from process start to the end of the setup step and to
# the start page's first answered command call, and the resident memory and threads of the
# program and of WebKit's web process with the main window open. The program is measured
# connected to a live service on 127.0.0.1 (bench/live_service_stub) and idle.
# Usage: measure-startup.sh [program] (RUNS=5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inner" ]; then
    program=$2
    work=$3
    start=$(date +%s%N)
    BRIVOL_TRACE_PAGE=1 HOME="$work" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
        NO_AT_BRIDGE=1 "$program" 2> >(while IFS= read -r line; do
            echo "$((($(date +%s%N) - start) / 1000000)) $line"
        done >"$work/trace") >/dev/null &
    pid=$!
    for _ in $(seq 600); do
        grep -q 'brivol-trace: call main ' "$work/trace" 2>/dev/null && break
        sleep 0.1
    done
    if [ -n "${STUB_OUT:-}" ]; then
        connections() { grep -c '^connected' "$STUB_OUT" || true; }
        for _ in $(seq 300); do
            [ "$(connections)" -gt "$STUB_SEEN" ] && break
            sleep 0.1
        done
        [ "$(connections)" -gt "$STUB_SEEN" ] || echo "the program did not connect" >&2
    fi
    sleep 3  # let the page settle before reading memory
    threads() { awk '/^Threads:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
    rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
    web_kb=0
    web_threads=0
    for child in $(pgrep -P "$pid" || true); do
        case "$(cat "/proc/$child/comm" 2>/dev/null)" in
        WebKitWebProces*)
            web_kb=$((web_kb + $(rss "$child")))
            web_threads=$((web_threads + $(threads "$child")))
            ;;
        esac
    done
    echo "rss $(rss "$pid") $web_kb $(threads "$pid") $web_threads" >>"$work/trace"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    exit 0
fi

program=${1:-$root/build/desktop/brivol}
runs=${RUNS:-5}
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 1; }
work=$(mktemp -d)
stub_dir=$(mktemp -d)
stub_pid=
trap 'rm -rf "$work" "$stub_dir"; [ -z "$stub_pid" ] || kill "$stub_pid"' EXIT
# The program connects to a loopback live service; a bare web view has nothing to connect.
if [ "$(basename "$program")" = brivol ]; then
    "$root/build/bench/live_service_stub" >"$stub_dir/out" &
    stub_pid=$!
    for _ in $(seq 50); do
        [ -s "$stub_dir/out" ] && break
        sleep 0.1
    done
    export BRIVOL_BACKEND_URL
    BRIVOL_BACKEND_URL=$(head -n 1 "$stub_dir/out")
    export STUB_OUT="$stub_dir/out"
fi

setup=()
first_call=()
for run in $(seq "$runs"); do
    rm -rf "${work:?}"/*
    if [ -n "$stub_pid" ]; then
        STUB_SEEN=$(grep -c '^connected' "$stub_dir/out" || true)
        export STUB_SEEN
    fi
    xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" --inner "$program" "$work"
    s=$(awk '/brivol-trace: setup-done/ { print $1; exit }' "$work/trace")
    c=$(awk '/brivol-trace: call main / { print $1; exit }' "$work/trace")
    read -r _ program_kb web_kb program_threads web_threads < <(grep '^rss ' "$work/trace")
    echo "run $run: setup done ${s:-?} ms, first page call answered ${c:-?} ms," \
        "program RSS $((program_kb / 1024)) MiB, ${program_threads} threads," \
        "web process RSS $((web_kb / 1024)) MiB, ${web_threads} threads"
    setup+=("${s:-0}")
    first_call+=("${c:-0}")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median over $runs runs: setup done $(median "${setup[@]}") ms," \
    "first page call answered $(median "${first_call[@]}") ms"
