#!/usr/bin/env bash
# The README's first command, run as a newcomer runs it, against the build `./run.sh test` just made.
#   headless: `./run.sh` with no DISPLAY and no WAYLAND_DISPLAY runs the demonstration; it must exit 0
#             and every step must pass (the demonstration stops at the first failing one).
#   display:  `./run.sh` on an X server (Xvfb with a window manager, as on a desktop) must bring the
#             window up holding the virtual reader's port; a picture is kept in build/screenshots/, then
#             the window is closed with SIGTERM (as a session manager's logout does) and both the window
#             and ./run.sh must exit 0.
# Each mode uses its own profile and runtime folder, so a developer's remembered port is left alone.
# Usage: scripts/check_first_run.sh headless|display
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SHOTS=$ROOT/build/screenshots
WINDOW_WAIT_S=60 # start-up of the window on a loaded CI machine, port opening included

mode=${1:-}
case "$mode" in
    headless | display) ;;
    *) echo "usage: scripts/check_first_run.sh headless|display" >&2; exit 2 ;;
esac

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

headless() {
    echo "== First run without a display: ./run.sh =="
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ./run.sh 2>&1 | tee "$SCRATCH/run.out" || status=$?
    [ "$status" -eq 0 ] || { echo "FAIL: ./run.sh without a display exited $status" >&2; return 1; }
    grep -q '^== Done' "$SCRATCH/run.out" ||
        { echo "FAIL: ./run.sh without a display did not reach the demonstration's end" >&2; return 1; }
    echo "ok: ./run.sh without a display ran every step of the demonstration"
}

# The pseudo-terminal behind a registered virtual port, e.g. /dev/pts/4.
virtual_port_device() { # name
    local link=$XDG_RUNTIME_DIR/ostrel-terminal/ports/$1
    [ -L "$link" ] && readlink -f "$link" || true
}

display() {
    echo "== First run with a display (Xvfb, window manager): ./run.sh =="
    [ -n "${DISPLAY:-}" ] || { echo "FAIL: display mode needs DISPLAY (run it under xvfb-run)" >&2; return 1; }
    export XDG_CONFIG_HOME=$SCRATCH/config XDG_RUNTIME_DIR=$SCRATCH/runtime
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$SHOTS"
    chmod 700 "$XDG_RUNTIME_DIR"
    local wm=""
    if command -v openbox >/dev/null; then
        openbox >"$SCRATCH/wm.out" 2>&1 &
        wm=$!
    else
        echo "note: no window manager (openbox) installed; the window is checked without one"
    fi
    ./run.sh >"$SCRATCH/run.out" 2>&1 &
    local run=$! window="" device="" held=""
    for _ in $(seq $((WINDOW_WAIT_S * 10))); do
        window=$(pgrep -P "$run" -x ostrel-terminal || true)
        device=$(virtual_port_device ttyVR0)
        if [ -n "$window" ] && [ -n "$device" ] &&
            ls -l "/proc/$window/fd" 2>/dev/null | grep -q " -> $device\$" &&
            xdotool search --onlyvisible --pid "$window" >/dev/null 2>&1; then
            held=yes
            break
        fi
        kill -0 "$run" 2>/dev/null || break
        sleep 0.1
    done
    local failed=0
    if [ -z "$held" ]; then
        echo "FAIL: the window did not come up holding the virtual reader's port within ${WINDOW_WAIT_S} s" >&2
        failed=1
    else
        echo "ok: the window is up (pid $window) and holds ttyVR0 ($device)"
        sleep 1 # let the window paint its first reply before the picture
        if import -window root "$SHOTS/first_run_x11.png" 2>/dev/null; then
            echo "picture: $SHOTS/first_run_x11.png"
        else
            echo "FAIL: could not take the picture of the screen" >&2
            failed=1
        fi
        kill -TERM "$window"
    fi
    local status=0 waited=0
    while kill -0 "$run" 2>/dev/null && [ "$waited" -lt 300 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$run" 2>/dev/null; then
        echo "FAIL: ./run.sh did not end within 30 s of SIGTERM to the window" >&2
        pkill -KILL -P "$run" || true
        kill -KILL "$run" || true
        failed=1
    fi
    wait "$run" || status=$?
    [ -z "$wm" ] || { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }
    if [ "$status" -ne 0 ]; then
        echo "FAIL: ./run.sh with a display exited $status" >&2
        failed=1
    fi
    if [ -L "$XDG_RUNTIME_DIR/ostrel-terminal/ports/ttyVR0" ]; then
        echo "FAIL: the virtual reader was left running after the window closed" >&2
        failed=1
    fi
    if [ "$failed" -ne 0 ]; then
        echo "--- ./run.sh output ---" >&2
        cat "$SCRATCH/run.out" >&2
        return 1
    fi
    echo "ok: SIGTERM closed the window; ./run.sh exited 0 and stopped the virtual reader"
}

"$mode"
