#!/usr/bin/env bash
# Measures the real program under a live's load, under Xvfb against a loopback live service
# (bench/live_storm_stub) whose welcome holds a live's actions: on every gift a sound that does
# not wait for its end (thousands overlap in a storm; SDL's disk driver, into /dev/null) and a
# webhook to the stub's receiver, and on a galaxy (one gift in a hundred) a queued sound played
# to its end, one at a time.
# Per run: the CPU of the program connected and idle against bench/bare_webview over the same
# time; the resident memory of every process the program started (main, WebKit's web and network
# processes) idle, 15 s after a single gift (warm: what the first sound and webhook bring in:
# library code, decoder tables, connections), at its peak during the storm and 10 s after the last
# action, and the anonymous part of it after one gift and after; the CPU of each process per
# event over the storm, and of the main process's threads; the webhook server's connections
# still open 10 s after; from the stub, whether the program held
# the service back and frame sent → step started. Medians over the runs.
# A busy PC: with CPUS set (a taskset list, e.g. 11-14) the stub, Xvfb, the program and BUSY busy
# loops of the script's own (one per CPU of the list by default) all run on those CPUs.
# Soak: `measure-live-load.sh soak MINUTES` sends a live's mix (gifts, comments, likes, joins) at
# RATE (200) a second for MINUTES (60) and reports every process's memory each minute and its
# growth per minute after the first 10 minutes.
# Every wait has a limit, a run ends what it started, and it stops the program once its processes
# hold CAP_MIB together (default 4096); nothing stays in /tmp or HOME.
# Usage: measure-live-load.sh [RATE [SECONDS]] (2000 and 30 by default; RUNS=3, IDLE_SECONDS=30,
# CAP_MIB=4096, CPUS, BUSY, PROGRAM=path of the program), or measure-live-load.sh soak [MINUTES].
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
hz=$(getconf CLK_TCK)

# The program's process and every process under it.
tree() {
    local pids=$1 next=$1 p
    while [ -n "$next" ]; do
        local children=""
        for p in $next; do children="$children $(pgrep -P "$p" || true)"; done
        next=$(echo $children)
        [ -z "$next" ] || pids="$pids $next"
    done
    echo "$pids"
}
# CPU ticks (user and system) of the processes given.
ticks() {
    local total=0 p t
    for p in "$@"; do
        t=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{ print $12 + $13 }') || t=0
        total=$((total + ${t:-0}))
    done
    echo "$total"
}
# "main web network" CPU ticks of the program's processes, as memory() groups them.
tree_ticks() {
    local main=0 web=0 net=0 p t
    for p in $(tree "$1"); do
        t=$(ticks "$p")
        case "$(cat "/proc/$p/comm" 2>/dev/null)" in
        WebKitWebProces*) web=$((web + t)) ;;
        WebKitNetworkPr*) net=$((net + t)) ;;
        *) main=$((main + t)) ;;
        esac
    done
    echo "$main $web $net"
}
# "tid name ticks" of each live thread of a process, in one pass.
thread_ticks() {
    awk '{ open = index($0, " ("); close_ = length($0) - index(reverse($0), ")") + 1
           name = substr($0, open + 2, close_ - open - 2); gsub(/ /, "_", name)
           split(substr($0, close_ + 2), f, " "); print $1, name, f[12] + f[13] }
         function reverse(t,   r, i) { r = ""; for (i = length(t); i > 0; i--) r = r substr(t, i, 1); return r }' \
        /proc/"$1"/task/*/stat 2>/dev/null || true
}
# Connections of the processes under `pid` to the TCP port given, established (idle or not).
connections_to() {
    local port=$1 inodes="" p fd
    for p in $(tree "$2"); do
        for fd in /proc/"$p"/fd/*; do
            inodes="$inodes $(readlink "$fd" 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')"
        done
    done
    local hex
    hex=$(printf '%04X' "$port")
    awk -v port=":$hex" -v list="$inodes" 'BEGIN { n = split(list, a, " "); for (i = 1; i <= n; i++) own[a[i]] = 1 }
        $3 ~ port"$" && $4 == "01" && ($10 in own) { c++ } END { print c + 0 }' /proc/net/tcp
}
# Starts BUSY busy loops on CPUS; stop_busy ends them.
busy_pids=()
start_busy() {
    [ -n "${CPUS:-}" ] || return 0
    for _ in $(seq "$BUSY"); do
        taskset -c "$CPUS" bash -c 'while :; do :; done' &
        busy_pids+=($!)
    done
}
stop_busy() {
    local p
    for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${busy_pids[@]}"; do wait "$p" 2>/dev/null || true; done
    busy_pids=()
}
pinned() {
    if [ -n "${CPUS:-}" ]; then taskset -c "$CPUS" "$@"; else "$@"; fi
}
# "main web network" resident KiB of the program's processes; WebKit's are told by their names.
# With `field` RssAnon: the memory the processes hold, without the pages of their libraries'
# code, which a storm reads in (JavaScriptCore's optimising compilers) and the kernel may drop.
memory() {
    local main=0 web=0 net=0 p kb field=${2:-VmRSS}
    for p in $(tree "$1"); do
        kb=$(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$p/status" 2>/dev/null) || kb=0
        case "$(cat "/proc/$p/comm" 2>/dev/null)" in
        WebKitWebProces*) web=$((web + ${kb:-0})) ;;
        WebKitNetworkPr*) net=$((net + ${kb:-0})) ;;
        *) main=$((main + ${kb:-0})) ;;
        esac
    done
    echo "$main $web $net"
}
# Waits until `file` holds a line matching `pattern`, `limit` seconds at most.
wait_for() {
    local file=$1 pattern=$2 limit=$3
    for _ in $(seq $((limit * 10))); do
        grep -q "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
# CPU of the process tree under `pid` over `seconds`, in % of one core.
idle_cpu() {
    local pid=$1 seconds=$2 before after
    local pids
    pids=$(tree "$pid")
    before=$(ticks $pids)
    sleep "$seconds"
    after=$(ticks $pids)
    awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

environment() {
    local work=$1
    mkdir -p "$work/run" "$work/tmp"
    chmod 700 "$work/run"
    export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
    export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
    export NO_AT_BRIDGE=1
}

if [ "${1:-}" = "--inner-bare" ]; then
    work=$2
    environment "$work"
    "$root/build/bench/bare_webview" 2>"$work/bare.err" >/dev/null &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
    wait_for "$work/bare.err" 'brivol-trace: call main' 60 || { echo "bare cpu ?"; exit 0; }
    sleep 5
    echo "bare cpu $(idle_cpu "$pid" "$IDLE_SECONDS")" >"$work/result"
    exit 0
fi

if [ "${1:-}" = "--inner-program" ]; then
    program=$2
    work=$3
    environment "$work"
    mkdir -p "$work/data/com.brivol.app/sounds"
    cp "$4" "$work/data/com.brivol.app/sounds/Ding.mp3"
    mkfifo "$work/control"
    "$root/build/bench/live_storm_stub" Ding.mp3 <"$work/control" >"$work/stub" 2>"$work/stub.err" &
    stub=$!
    exec 3>"$work/control"
    pid=
    descendants=
    finish() {
        exec 3>&-  # the stub ends with its input
        if [ -n "$pid" ]; then
            for p in $pid $descendants; do kill "$p" 2>/dev/null || true; done
            wait "$pid" 2>/dev/null || true
        fi
        kill "$stub" 2>/dev/null || true
        wait "$stub" 2>/dev/null || true
    }
    trap finish EXIT
    wait_for "$work/stub" '^service ' 30 || { echo "the stub did not start" >&2; exit 0; }
    BRIVOL_BACKEND_URL=$(awk '/^service / { print $2; exit }' "$work/stub") \
        BRIVOL_TRACE_PAGE=1 BRIVOL_MINECRAFT_PORT=0 SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE=/dev/null "$program" 2>"$work/program.err" >/dev/null &
    pid=$!
    if ! wait_for "$work/stub" '^welcomed' 60 || ! wait_for "$work/program.err" 'brivol-trace: call main' 60; then
        echo "the program did not connect or its page did not load" >&2
        exit 0
    fi
    sleep 5  # let the page settle
    descendants=$(tree "$pid")
    {
        echo "program cpu $(idle_cpu "$pid" "$IDLE_SECONDS")"
        echo "idle $(memory "$pid")"
    } >"$work/result"
    echo "storm 1 1" >&3
    wait_for "$work/stub" '^storm ' 60 || { echo "the single gift did not end" >&2; exit 0; }
    sleep 15
    echo "one $(memory "$pid")" >>"$work/result"
    echo "one_anonymous $(memory "$pid" RssAnon)" >>"$work/result"
    receiver_port=$(awk '/^receiver / { print $2; exit }' "$work/stub")
    storm_start=$(date +%s%N)
    echo "ticks_before $(tree_ticks "$pid")" >>"$work/result"
    thread_ticks "$pid" | sed 's/^/0 /' >"$work/threads"
    lines_before=$(grep -c "^$MODE " "$work/stub" || true)
    echo "$MODE $RATE $SECONDS_" >&3
    peak_main=0 peak_web=0 peak_net=0 peak_total=0 capped=
    # Past the cap the program is ended; the stub then gives its figures so far.
    sample() {
        local m w n p
        read -r m w n < <(memory "$pid")
        [ "$m" -le "$peak_main" ] || peak_main=$m
        [ "$w" -le "$peak_web" ] || peak_web=$w
        [ "$n" -le "$peak_net" ] || peak_net=$n
        [ $((m + w + n)) -le "$peak_total" ] || peak_total=$((m + w + n))
        if [ -z "$capped" ] && [ $((m + w + n)) -gt $((CAP_MIB * 1024)) ]; then
            capped=$((($(date +%s%N) - storm_start) / 1000000))
            for p in $(tree "$pid"); do kill "$p" 2>/dev/null || true; done
        fi
        # Threads that end during the storm (the audio device's) count up to their last sample.
        if [ "$MODE" != soak ] || [ "$(date +%s%N)" -ge "$next_minute" ]; then
            thread_ticks "$pid" | sed 's/^/1 /' >>"$work/threads"
        fi
        if [ "$MODE" = soak ] && [ "$(date +%s%N)" -ge "$next_minute" ]; then
            echo "minute $(((next_minute - storm_start) / 60000000000)) $m $w $n" \
                "$(memory "$pid" RssAnon)" >>"$work/result"
            next_minute=$((next_minute + 60000000000))
        fi
    }
    next_minute=$storm_start
    # The stub's limits end a storm within SECONDS + 180 s.
    for _ in $(seq $(((SECONDS_ + 300) * 5))); do
        sample
        [ "$(grep -c "^$MODE " "$work/stub" || true)" -gt "$lines_before" ] && break
        sleep 0.2
    done
    [ -n "$capped" ] || {
        echo "ticks_after $(tree_ticks "$pid")" >>"$work/result"
        thread_ticks "$pid" | sed 's/^/1 /' >>"$work/threads"
        descendants=$(tree "$pid")
    }
    line=$(grep "^$MODE " "$work/stub" | tail -n 1 || true)
    [ -z "$line" ] || echo "$line" | sed 's/^soak /storm /' >>"$work/result"
    if [ -z "$line" ] || [ -n "$capped" ]; then
        echo "peak $peak_main $peak_web $peak_net $peak_total" >>"$work/result"
        [ -z "$capped" ] || echo "capped $capped" >>"$work/result"
        exit 0
    fi
    # The main process's threads over the storm, busiest first.
    awk '$1 == 0 { base[$2] = $4; next } { name[$2] = $3; last[$2] = $4 }
         END { for (t in last) sum[name[t]] += last[t] - base[t]; for (n in sum) print n, sum[n] }' \
        "$work/threads" | sort -k2 -g -r | head -n 8 |
        awk '{ printf "%s%s=%s", (NR > 1 ? " " : ""), $1, $2 } END { print "" }' |
        sed 's/^/threads /' >>"$work/result"
    ago=$(echo "$line" | sed -n 's/.*last_action_ago_ms=\([0-9]*\).*/\1/p')
    stop_at=$(($(date +%s%N) + (10000 - ${ago:-0}) * 1000000))
    while [ "$(date +%s%N)" -lt "$stop_at" ]; do
        sample
        sleep 0.2
    done
    echo "peak $peak_main $peak_web $peak_net $peak_total" >>"$work/result"
    echo "after $(memory "$pid")" >>"$work/result"
    echo "after_anonymous $(memory "$pid" RssAnon)" >>"$work/result"
    [ -z "$receiver_port" ] || echo "connections $(connections_to "$receiver_port" "$pid")" >>"$work/result"
    exit 0
fi

MODE=storm
if [ "${1:-}" = soak ]; then
    MODE=soak
    RATE=${RATE:-200}
    SECONDS_=$((${2:-60} * 60))
    runs=1
else
    RATE=${1:-2000}
    SECONDS_=${2:-30}
    runs=${RUNS:-3}
fi
IDLE_SECONDS=${IDLE_SECONDS:-30}
CAP_MIB=${CAP_MIB:-4096}
if [ -n "${CPUS:-}" ]; then
    BUSY=${BUSY:-$(taskset -c "$CPUS" nproc)}
fi
export MODE RATE SECONDS_ IDLE_SECONDS CAP_MIB
program=${PROGRAM:-$root/build/desktop/brivol}
for file in "$program" "$root/build/bench/bare_webview" "$root/build/bench/live_storm_stub"; do
    [ -x "$file" ] || { echo "no program at $file (build it first)" >&2; exit 1; }
done
work=$(mktemp -d)
sound_dir=$(mktemp -d)
trap 'stop_busy; rm -rf "$work" "$sound_dir"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
    -i 'sine=frequency=880:sample_rate=44100:duration=1' -ac 2 -b:a 128k "$sound_dir/Ding.mp3"
[ -z "${CPUS:-}" ] || echo "on CPUs $CPUS shared with $BUSY busy loops"

# Per run: the program's idle CPU over the bare window's, memory idle, at the peak and after in
# MiB (all processes), the storm's p99 in ms and whether the service was held back.
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
field() { echo "$2" | sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
# Milliseconds of CPU per 1,000 events, from ticks.
per_k() { awk -v t="$1" -v hz="$hz" -v n="$2" 'BEGIN { printf "%.1f", (n > 0 ? 1e6 * t / hz / n : 0) }'; }
cpu_over=() idle_total=() one_total=() peak_total=() after_total=() after_over=() anonymous_over=()
p99=() step99=() cpu_k=()
for run in $(seq "$runs"); do
    rm -rf "${work:?}"/* && mkdir -p "$work/bare" "$work/program"
    start_busy
    [ "$MODE" = soak ] ||
        pinned xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" --inner-bare "$work/bare"
    pinned xvfb-run -a -s "-screen 0 1400x900x24" bash "$0" --inner-program "$program" \
        "$work/program" "$sound_dir/Ding.mp3"
    stop_busy
    result=$work/program/result
    if ! grep -q '^idle ' "$result" 2>/dev/null; then
        echo "run $run: no figures"
        continue
    fi
    bare=$(awk '/^bare cpu/ { print $3 }' "$work/bare/result" 2>/dev/null || echo "?")
    cpu=$(awk '/^program cpu/ { print $3 }' "$result")
    read -r _ im iw in_ < <(grep '^idle ' "$result")
    read -r _ pm pw pn pt < <(grep '^peak ' "$result" || echo "peak 0 0 0 0")
    echo "run $run: idle CPU $cpu % of a core (bare window $bare %)"
    [ "$bare" = "?" ] || cpu_over+=("$(awk -v a="$cpu" -v b="$bare" 'BEGIN { printf "%.2f", a - b }')")
    idle_total+=("$(mib $((im + iw + in_)))")
    peak_total+=("$(mib "$pt")")
    if ! grep -q '^storm ' "$result"; then
        echo "  no figures from the stub"
        continue
    fi
    line=$(grep '^storm ' "$result")
    if grep -q '^capped' "$result"; then
        echo "  stopped $(awk '/^capped/ { printf "%.1f", $2 / 1000 }' "$result") s into the storm at" \
            "$(mib "$pt") MiB (main/web/network $(mib "$pm")/$(mib "$pw")/$(mib "$pn")," \
            "idle $(mib "$im")/$(mib "$iw")/$(mib "$in_")): over the cap of $CAP_MIB MiB"
    fi
    echo "  service: sent $(field sent "$line") at $(field sent_per_s "$line")/s," \
        "held back $(field held_back "$line") (longest write $(field longest_write_ms "$line") ms," \
        "$(field most_queued_kib "$line") KiB queued, $(field most_late_ms "$line") ms behind)"
    echo "  frame sent → webhook received p50 $(field road_p50_ms "$line") ms," \
        "p99 $(field road_p99_ms "$line") ms, max $(field road_max_ms "$line") ms;" \
        "→ step started p50 $(field step_p50_ms "$line") ms, p99 $(field step_p99_ms "$line") ms;" \
        "webhooks missing $(field missing "$line") (each counts until the stub stopped waiting)," \
        "stuck $(field stuck "$line")"
    p99+=("$(field road_p99_ms "$line")")
    step99+=("$(field step_p99_ms "$line")")
    grep -q '^capped' "$result" && continue
    sent=$(field sent "$line")
    read -r _ bm bw bn < <(grep '^ticks_before ' "$result")
    read -r _ em ew en < <(grep '^ticks_after ' "$result")
    all_k=$(per_k $((em - bm + ew - bw + en - bn)) "$sent")
    echo "  CPU per 1,000 events (ms) main/web/network $(per_k $((em - bm)) "$sent")/$(per_k $((ew - bw)) "$sent")/$(per_k $((en - bn)) "$sent")," \
        "all $all_k (the program's threads" \
        "$(awk -v t=$((em - bm)) -v hz="$hz" 'BEGIN { printf "%.1f", t / hz }') s for $sent events);" \
        "busiest threads (ticks of 1/$hz s): $(sed -n 's/^threads //p' "$result")"
    cpu_k+=("$all_k")
    read -r _ am aw an < <(grep '^after ' "$result" || echo "after 0 0 0")
    read -r _ om ow on < <(grep '^one ' "$result" || echo "one 0 0 0")
    over=$(mib $((am + aw + an - om - ow - on)))
    echo "  memory MiB main/web/network: idle $(mib "$im")/$(mib "$iw")/$(mib "$in_")," \
        "after one gift $(mib "$om")/$(mib "$ow")/$(mib "$on")," \
        "peak $(mib "$pm")/$(mib "$pw")/$(mib "$pn") (all at once $(mib "$pt"))," \
        "10 s after the last action $(mib "$am")/$(mib "$aw")/$(mib "$an")" \
        "($over over warm);" \
        "connections to the webhook server then $(awk '/^connections/ { print $2 }' "$result")"
    one_total+=("$(mib $((om + ow + on)))")
    after_total+=("$(mib $((am + aw + an)))")
    after_over+=("$over")
    if grep -q '^after_anonymous ' "$result"; then
        read -r _ am aw an < <(grep '^after_anonymous ' "$result")
        read -r _ om ow on < <(grep '^one_anonymous ' "$result")
        over=$(mib $((am + aw + an - om - ow - on)))
        echo "  anonymous memory MiB main/web/network: after one gift $(mib "$om")/$(mib "$ow")/$(mib "$on")," \
            "10 s after the last action $(mib "$am")/$(mib "$aw")/$(mib "$an")" \
            "($over over warm)"
        anonymous_over+=("$over")
    fi
    if [ "$MODE" = soak ]; then
        echo "  memory each minute (MiB main/web/network, resident and anonymous):"
        awk '/^minute / { printf "    %3d min %.1f/%.1f/%.1f, anonymous %.1f/%.1f/%.1f\n", $2,
                          $3 / 1024, $4 / 1024, $5 / 1024, $6 / 1024, $7 / 1024, $8 / 1024 }' "$result"
        # Least squares over the minutes from the tenth on, and the range there: columns 3-5
        # resident, 6-8 anonymous; each with the sum of its three.
        awk '/^minute / && $2 >= 10 {
                n++; x = $2; sx += x; sxx += x * x
                for (i = 3; i <= 10; i++) {
                    y = (i <= 8 ? $i : (i == 9 ? $3 + $4 + $5 : $6 + $7 + $8)) / 1024
                    sy[i] += y; sxy[i] += x * y
                    if (n == 1 || y < lo[i]) lo[i] = y; if (n == 1 || y > hi[i]) hi[i] = y } }
            function growth(i, label) {
                printf " %s %+.3f MiB/min (range %.1f MiB)", label, (n * sxy[i] - sx * sy[i]) / d, hi[i] - lo[i] }
            END { if (n < 2) { print "  too short for a growth figure"; exit }
                d = n * sxx - sx * sx
                printf "  after the first 10 minutes (%d samples), resident:", n
                growth(3, "main"); growth(4, "web"); growth(5, "network"); growth(9, "all")
                printf "\n  anonymous:"
                growth(6, "main"); growth(7, "web"); growth(8, "network"); growth(10, "all")
                printf "\n" }' "$result"
    fi
done
median() {
    [ $# -gt 0 ] || { echo "?"; return; }
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "medians at $RATE events/s for $SECONDS_ s: idle CPU over the bare window" \
    "$(median "${cpu_over[@]}") % of a core; memory of all processes idle $(median "${idle_total[@]}")" \
    "MiB, after one gift $(median "${one_total[@]}") MiB, peak $(median "${peak_total[@]}") MiB" \
    "(${#peak_total[@]} runs); 10 s after" \
    "$(median "${after_total[@]}") MiB (${#after_total[@]} runs under the cap), over warm" \
    "$(median "${after_over[@]}") MiB, anonymous $(median "${anonymous_over[@]}") MiB;" \
    "p99 frame sent → webhook $(median "${p99[@]}") ms, → step started $(median "${step99[@]}")" \
    "ms (${#p99[@]} runs); CPU per 1,000 events, all processes, $(median "${cpu_k[@]}") ms"
