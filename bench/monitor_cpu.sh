#!/usr/bin/env bash
# What watching a busy reader costs: the virtual reader (its own process, not counted) reports 1000 tag
# reads a second; `ostrel monitor` shows them on a terminal for SECONDS, then tio (with its time stamps,
# as the monitor has them) shows them on the same virtual port for as long. Both write to a
# pseudo-terminal as they would to an operator's SSH session. Prints each program's CPU share of one
# core, the lines a second it showed and how many of the reader's numbered tag reads never showed, and
# ostrel's share over tio's. Target: ostrel under 5 % of a core, none missing.
# tio is installed with apt when missing (the bench's own need; the build does not use it).
# Usage: bench/monitor_cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail
BUILD=${1:-build}
SECONDS_MEASURED=${2:-10}
SETTLE_S=2          # start-up (opening the port, the first lines) is not counted
RATE=1000           # tag reads a second
TARGET_PERCENT=5    # "a few percent of a core"
NAME=ttyMONB$$
WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
TICKS=$(getconf CLK_TCK)

if ! command -v tio >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq tio; } \
        >/dev/null 2>&1 || echo "tio could not be installed: no comparison row" >&2
fi

cpu_ticks() { # pid: user + system time of the process so far, in clock ticks
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}
shown() { # file: tag reads shown in it so far
    grep -c '999[0-9]\{12\}' "$1" 2>/dev/null || true
}

skipped() { # file: tag reads missing from the reader's numbered sequence (lost on the way or not shown)
    grep -o '999[0-9]\{12\}' "$1" 2>/dev/null |
        awk '{ n = $1 + 0; if (NR > 1 && n > p + 1) g += n - p - 1; p = n } END { print g + 0 }'
}

# measure label pid output-file: prints "monitor: label: P % of a core, N lines a second shown" and
# leaves the CPU percentage in $PERCENT.
measure() {
    sleep "$SETTLE_S"
    local cpu0 lines0 cpu1 lines1
    cpu0=$(cpu_ticks "$2")
    lines0=$(shown "$3")
    sleep "$SECONDS_MEASURED"
    cpu1=$(cpu_ticks "$2")
    lines1=$(shown "$3")
    PERCENT=$(awk -v c=$((cpu1 - cpu0)) -v t="$TICKS" -v s="$SECONDS_MEASURED" 'BEGIN { printf "%.2f", c / t / s * 100 }')
    # The virtual reader skips a tick it woke too late for, so on a loaded machine it sends fewer than
    # RATE a second; the numbers it gives its tag reads show whether any that it sent went missing.
    PER_LINE=$(awk -v c=$((cpu1 - cpu0)) -v t="$TICKS" -v n=$((lines1 - lines0)) 'BEGIN { printf "%.1f", (n > 0 ? c / t / n * 1e6 : 0) }')
    awk -v l="$1" -v p="$PERCENT" -v n=$((lines1 - lines0)) -v s="$SECONDS_MEASURED" -v g="$(skipped "$3")" -v u="$PER_LINE" \
        'BEGIN { printf "monitor: %s: %s %% of a core, %.0f lines a second shown, %s us of CPU a line, %d missing from the sequence\n", l, p, n / s, u, g }'
}

# The child of a script(1) process with the given name (script gives it a terminal).
child_of() { # script-pid program
    local pid=""
    for _ in $(seq 50); do
        pid=$(pgrep -P "$1" -x "$2" || true)
        [ -n "$pid" ] && break
        sleep 0.1
    done
    echo "$pid"
}

"$BUILD/bin/ostrel-reader-sim" --name "$NAME" --tag-reads-per-s "$RATE" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do
    [ -L "$XDG_RUNTIME_DIR/ostrel-terminal/ports/$NAME" ] && break
    sleep 0.1
done
OSTREL=$(realpath "$BUILD/bin/ostrel")
TOTAL=$((SETTLE_S + SECONDS_MEASURED + 5))

sleep "$TOTAL" | script -qfc "$OSTREL --port $NAME monitor" /dev/null >"$WORK/ostrel.out" 2>&1 &
script_pid=$!
PIDS+=($script_pid)
ostrel_pid=$(child_of "$script_pid" ostrel)
if [ -z "$ostrel_pid" ]; then
    echo "monitor: ostrel monitor did not start" >&2
    exit 1
fi
measure "ostrel monitor, time stamps, on a terminal" "$ostrel_pid" "$WORK/ostrel.out"
OSTREL_PERCENT=$PERCENT
OSTREL_PER_LINE=$PER_LINE
kill -TERM "$ostrel_pid" 2>/dev/null || true
wait "$script_pid" 2>/dev/null || true

if command -v tio >/dev/null 2>&1; then
    port=$(readlink -f "$XDG_RUNTIME_DIR/ostrel-terminal/ports/$NAME")
    sleep "$TOTAL" | script -qfc "tio --timestamp $port" /dev/null >"$WORK/tio.out" 2>&1 &
    script_pid=$!
    PIDS+=($script_pid)
    tio_pid=$(child_of "$script_pid" tio)
    if [ -n "$tio_pid" ]; then
        measure "tio --timestamp, same virtual port, on a terminal" "$tio_pid" "$WORK/tio.out"
        # The reader's rate is the same for both only on a quiet machine: the ratio is taken per line.
        awk -v o="$OSTREL_PER_LINE" -v t="$PER_LINE" -v p="$OSTREL_PERCENT" -v g="$TARGET_PERCENT" \
            'BEGIN { printf "monitor: ostrel / tio CPU a line: %s (ostrel %s %% of a core: %s, target < %d %%)\n", (t > 0 ? sprintf("%.2f", o / t) : "n/a"), p, (p < g ? "OK" : "MISSED"), g }'
        kill -TERM "$tio_pid" 2>/dev/null || true
    else
        echo "monitor: tio did not start: no comparison row"
    fi
else
    echo "monitor: tio is not installed: no comparison row"
fi
