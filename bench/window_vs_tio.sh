#!/usr/bin/env bash
# The window against a terminal program, side by side in one run: two virtual readers (their own
# processes, not counted) each report 1000 tag reads a second; the window (offscreen, the console's
# wall-clock stamps and hex view on, a key event queued every 20 ms) shows one, `tio --timestamp` on a
# pseudo-terminal the other, over the same seconds. Prints each one's CPU share of a core, the lines
# each showed, and the window's share over tio's. Target: at most 1.5, no read lost, input answered
# within 50 ms (the window bench's own figures: the reads missing from the reader's running count, and
# the longest wait of a key event; the thread that posts those events stands for the user, and its share
# is printed apart from the window's, then counted in as a second ratio).
# Usage: bench/window_vs_tio.sh BUILD_DIR [SECONDS]
set -euo pipefail
BUILD=${1:-build}
SECONDS_MEASURED=${2:-10}
RATE=1000
TARGET_RATIO=1.5
NAME=ttyTIOB$$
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
    echo "window_vs_tio: tio is not installed: no comparison row"
    exit 0
fi
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
shown() { grep -c '999[0-9]\{12\}' "$1" 2>/dev/null || true; }

"$BUILD/bin/ostrel-reader-sim" --name "$NAME" --tag-reads-per-s "$RATE" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do
    [ -L "$XDG_RUNTIME_DIR/ostrel-terminal/ports/$NAME" ] && break
    sleep 0.1
done
port=$(readlink -f "$XDG_RUNTIME_DIR/ostrel-terminal/ports/$NAME")
sleep $((SECONDS_MEASURED + 10)) | script -qfc "tio --timestamp $port" /dev/null >"$WORK/tio.out" 2>&1 &
script_pid=$!
PIDS+=($script_pid)
tio_pid=""
for _ in $(seq 50); do
    tio_pid=$(pgrep -P "$script_pid" -x tio || true)
    [ -n "$tio_pid" ] && break
    sleep 0.1
done
[ -n "$tio_pid" ] || { echo "window_vs_tio: tio did not start"; exit 1; }
sleep 1

# The window bench measures its own process over SECONDS_MEASURED from its start; tio over the same span.
cpu0=$(cpu_ticks "$tio_pid")
lines0=$(shown "$WORK/tio.out")
t0=$(date +%s.%N)
window=$(XDG_RUNTIME_DIR="$WORK/run-window" "$BUILD/bin/bench_window_bench" reads "$SECONDS_MEASURED" tools 2>/dev/null |
    grep '^window_bench: ' || true)
t1=$(date +%s.%N)
cpu1=$(cpu_ticks "$tio_pid")
lines1=$(shown "$WORK/tio.out")
tio_percent=$(awk -v c=$((cpu1 - cpu0)) -v t="$TICKS" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", c / t / (b - a) * 100 }')
window_percent=$(sed -nE 's/.*CPU ([0-9.]+) % of a core.*/\1/p' <<<"$window")
input_percent=$(sed -nE 's/.*besides ([0-9.]+) % in the thread.*/\1/p' <<<"$window")
echo "window_vs_tio: window: ${window#window_bench: }"
awk -v n=$((lines1 - lines0)) -v a="$t0" -v b="$t1" -v p="$tio_percent" \
    'BEGIN { printf "window_vs_tio: tio --timestamp on a terminal, same seconds: %s %% of a core, %.0f lines a second shown\n", p, n / (b - a) }'
if [ -n "$window_percent" ]; then
    awk -v w="$window_percent" -v t="$tio_percent" -v g="$TARGET_RATIO" \
        'BEGIN { r = (t > 0 ? w / t : 0); printf "window_vs_tio: window / tio CPU: %.2f (target <= %.1f) %s\n", r, g, (t > 0 && r <= g ? "OK" : "MISSED") }'
    if [ -n "$input_percent" ]; then
        awk -v w="$window_percent" -v i="$input_percent" -v t="$tio_percent" \
            'BEGIN { printf "window_vs_tio: with the key-event thread counted in: %.2f\n", (t > 0 ? (w + i) / t : 0) }'
    fi
else
    echo "window_vs_tio: the window bench gave no figure"
fi
