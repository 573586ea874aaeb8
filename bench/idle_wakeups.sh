#!/usr/bin/env bash
# What an idle connected window costs: the desktop program on the virtual reader, nothing sent, and the
# wake-ups of all its threads (context switches, voluntary and not) counted over a quiet period; beside
# it tio on the same virtual port where tio is installed. Prints one row per program.
# Usage: bench/idle_wakeups.sh BUILD_DIR [SECONDS]
set -euo pipefail
BUILD=${1:-build}
SECONDS_QUIET=${2:-10}
SETTLE_S=${OSTREL_IDLE_SETTLE_S:-13} # start-up work (the first paint, the port's first lines) and the text
# cursor's blinking, which stops 10 s after the last input, are not counted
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

switches() { # pid: context switches of all its threads so far
    local total=0 n
    for status in /proc/"$1"/task/*/status; do
        n=$(awk '/ctxt_switches/ {s += $2} END {print s + 0}' "$status" 2>/dev/null || echo 0)
        total=$((total + n))
    done
    echo "$total"
}

measure() { # name pid
    sleep "$SETTLE_S"
    local before after
    before=$(switches "$2")
    sleep "$SECONDS_QUIET"
    after=$(switches "$2")
    awk -v n="$1" -v d=$((after - before)) -v s="$SECONDS_QUIET" \
        'BEGIN { printf "%-40s %6.1f wake-ups/s (%d in %d s)\n", n, d / s, d, s }'
}

"$BUILD/bin/ostrel-reader-sim" --name ttyIDLE >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
(cd "$WORK" && exec env QT_QPA_PLATFORM=offscreen "$OLDPWD/$BUILD/bin/ostrel-terminal" --port ttyIDLE) \
    >/dev/null 2>&1 &
terminal=$!
PIDS+=($terminal)
measure "ostrel-terminal, connected, idle" "$terminal"
kill "$terminal"
wait "$terminal" 2>/dev/null || true

if command -v tio >/dev/null 2>&1; then
    port=$(readlink -f "$XDG_RUNTIME_DIR/ostrel-terminal/ports/ttyIDLE")
    # tio wants a terminal on its standard input; script(1) gives it one, fed by nothing.
    sleep $((SETTLE_S + SECONDS_QUIET + 5)) | script -qfc "tio $port" /dev/null >/dev/null 2>&1 &
    PIDS+=($!)
    sleep 1
    tio_pid=$(pgrep -n -x tio || true)
    if [ -n "$tio_pid" ]; then
        measure "tio, same virtual port, idle" "$tio_pid"
    fi
else
    echo "tio is not installed: no comparison row"
fi
