#!/usr/bin/env bash
# Measures the program under Xvfb: time from process start to the end of the setup step and to
# the start page's first answered command call, and the resident memory and threads of the
# program and of every process it started (WebKit's web and network processes, the session bus
# and what that bus started) with the main window open. The program is measured connected to a
# live service on 127.0.0.1 (bench/live_service_stub) and idle, without a session bus of the
# caller's: it starts its own, as on a machine without a desktop session.
# Usage: measure-startup.sh [program] (RUNS=5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inner" ]; then
    program=$2
    work=$3
    start=$(date +%s%N)
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR BRIVOL_TRACE_PAGE=1 HOME="$work" \
        XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 "$program" 2> >(while IFS= read -r line; do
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
    # What the program started carries its environment, whether it is still in the program's
    # process tree or not (a daemon leaves it): every process whose HOME is this run's folder.
    for process in /proc/[0-9]*; do
        grep -qzx "HOME=$work" "$process/environ" 2>/dev/null || continue
        awk -v pid="${process#/proc/}" -v main="$pid" '
            /^Name:/ { name = $2 } /^VmRSS:/ { kb = $2 } /^Threads:/ { threads = $2 }
            END { print (pid == main ? "main" : "other"), name, kb + 0, threads + 0 }
        ' "$process/status" 2>/dev/null || true
    done >>"$work/trace"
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
total=()
for run in $(seq "$runs"); do
    rm -rf "${work:?}"/*
    if [ -n "$stub_pid" ]; then
        STUB_SEEN=$(grep -c '^connected' "$stub_dir/out" || true)
        export STUB_SEEN
    fi
    xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" --inner "$program" "$work"
    s=$(awk '/brivol-trace: setup-done/ { print $1; exit }' "$work/trace")
    c=$(awk '/brivol-trace: call main / { print $1; exit }' "$work/trace")
    memory=$(awk '
        $1 == "main" { main = $3; main_threads = $4 }
        $1 == "other" {
            kb += $3; threads += $4; n++
            names = names sprintf("%s%s %d MiB", n > 1 ? ", " : "", $2, $3 / 1024)
        }
        END {
            printf "program RSS %d MiB, %d threads; the %d processes it started RSS %d MiB," \
                " %d threads (%s); all together RSS %d MiB\n", main / 1024, main_threads, n,
                kb / 1024, threads, names, (main + kb) / 1024
        }' < <(grep -E '^(main|other) ' "$work/trace"))
    echo "run $run: setup done ${s:-?} ms, first page call answered ${c:-?} ms, $memory"
    setup+=("${s:-0}")
    first_call+=("${c:-0}")
    total+=("$(echo "$memory" | awk '{ print $(NF - 1) }')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "median over $runs runs: setup done $(median "${setup[@]}") ms," \
    "first page call answered $(median "${first_call[@]}") ms," \
    "RSS of the program and all it started $(median "${total[@]}") MiB"
