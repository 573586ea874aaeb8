#!/usr/bin/env bash
# The desktop program as a person sees it: on an X server (Xvfb) with a window manager (openbox), on a
# screen with room for the window's default size (1920x1200), at a laptop's 1366x768 and at a scale
# factor of 2 on 2560x1440. For each screen it starts the program without a reader (the "Failed to open"
# box over the window), then on the virtual reader, opens the About box and the update dialog from the
# keyboard (File menu), the port settings dialog ("Config", three Tabs from the command line), sends VER
# and shows the console's tools (timestamps, hex view, Find), and keeps a picture of
# the screen at each step in build/screenshots/wm_<screen>_<step>.png. It prints the window's size and
# checks that the window, with its frame, lies on the screen. On the laptop screen it then runs a 16 KiB
# update through the states a person meets: Cancel, the run that finishes the reader from its
# bootloader, the close box during an update, and SIGTERM during an update (the window must stop the
# update at a safe point, say where the reader is, free the port and end within 5 s; VER is then answered
# exactly as it said); the traffic log is kept beside the pictures.
# Usage: scripts/x11_window_check.sh BUILD_DIR [SCREEN...]   (screens: default laptop scale2; all when none)
# OSTREL_X11_DISPLAY=N uses displays :N, :N+1, ... (else a random base from :90), so that checks run at
# the same time on one machine do not meet.
# Skips (exit 0, with the reason) where Xvfb, openbox, xdotool or ImageMagick is missing.
set -euo pipefail
BUILD=${1:-build}
shift || true
SCREENS=("$@")
[ ${#SCREENS[@]} -eq 0 ] && SCREENS=(default laptop scale2)
NEXT_DISPLAY=${OSTREL_X11_DISPLAY:-$((90 + RANDOM % 100))}
BIN="$BUILD/bin"
SHOTS="$BUILD/screenshots"
STEP_S=1.5 # time for a window to map and paint; a step that needs longer fails by its check below

for tool in Xvfb openbox xdotool import objcopy; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (Debian packages xvfb, openbox, xdotool, imagemagick)"
        exit 0
    fi
done
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# Window ids of the visible top-level windows whose title matches $1.
windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }

shot() { # screen step
    import -window root "$SHOTS/wm_$1_$2.png"
    echo "screenshot: $SHOTS/wm_$1_$2.png"
}

# The main window's frame (the window manager's decoration included) must lie on the screen.
check_on_screen() { # screen width height
    local id geometry
    id=$(windows '^Ostrel Terminal$' | head -n1)
    [ -n "$id" ] || { fail "$1: no main window"; return; }
    eval "$(xdotool getwindowgeometry --shell "$id")"
    echo "$1: client area ${WIDTH}x${HEIGHT} at ${X},${Y} on a ${2}x${3} screen"
    if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$2" ] || [ $((Y + HEIGHT)) -gt "$3" ]; then
        fail "$1: the window reaches past the screen"
    fi
}

run_screen() { # name width height scale
    local name=$1 width=$2 height=$3 scale=$4 display=:$NEXT_DISPLAY
    NEXT_DISPLAY=$((NEXT_DISPLAY + 1))
    Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
    PIDS+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    openbox >/dev/null 2>&1 &
    PIDS+=($!)
    sleep 1
    local env=(env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale"
               XDG_RUNTIME_DIR="$WORK/run-$name" XDG_CONFIG_HOME="$WORK/config-$name")
    mkdir -p "$WORK/run-$name" "$WORK/config-$name" "$WORK/cwd-$name"
    chmod 700 "$WORK/run-$name"

    # Without a reader: the open failure's box over the window.
    (cd "$WORK/cwd-$name" && exec "${env[@]}" "$ROOT/$BIN/ostrel-terminal" --port ttyNoReader) &
    local terminal=$!
    sleep "$STEP_S"; sleep "$STEP_S"
    [ -n "$(windows '^Error$')" ] || fail "$name: no \"Failed to open\" box"
    shot "$name" open_failure
    xdotool key --clearmodifiers Return
    sleep "$STEP_S"
    check_on_screen "$name" "$width" "$height"
    shot "$name" no_reader
    kill -TERM "$terminal"; wait "$terminal" || true

    # On the virtual reader.
    "${env[@]}" "$ROOT/$BIN/ostrel-reader-sim" --name ttyWM0 >/dev/null 2>&1 &
    local sim=$!
    PIDS+=($sim)
    sleep 1
    (cd "$WORK/cwd-$name" && exec "${env[@]}" "$ROOT/$BIN/ostrel-terminal" --port ttyWM0 \
        --log "$WORK/traffic-$name.log" 2>"$WORK/stderr-$name.log") &
    terminal=$!
    sleep "$STEP_S"; sleep "$STEP_S"
    check_on_screen "$name" "$width" "$height"
    shot "$name" main_window
    # File > About, File > Update Ostrel Reader, each closed with Escape.
    xdotool key --clearmodifiers alt+f Return
    sleep "$STEP_S"
    shot "$name" about_box
    xdotool key --clearmodifiers Escape
    sleep 0.5
    xdotool key --clearmodifiers alt+f Down Return
    sleep "$STEP_S"
    [ -n "$(windows '^Update Reader$')" ] || fail "$name: no update dialog"
    shot "$name" update_dialog
    xdotool key --clearmodifiers Escape
    sleep 0.5
    # "Config": Send Cmd, the port list, then Config follow the command line in the tab order.
    xdotool key --clearmodifiers Tab Tab Tab space
    sleep "$STEP_S"
    [ -n "$(windows 'ttyWM0')" ] || fail "$name: no port settings dialog"
    shot "$name" port_settings
    xdotool key --clearmodifiers Escape
    sleep 0.5
    # The command line has the focus again after the dialog; two Tabs on, the port list and its last
    # entry: the network port dialog.
    xdotool key --clearmodifiers Tab Tab End
    sleep "$STEP_S"
    [ -n "$(windows '^Network port$')" ] || fail "$name: no network port dialog"
    shot "$name" network_port
    xdotool key --clearmodifiers Escape
    sleep 0.5
    console_tools "$name"
    if [ "$name" = default ]; then
        panel_steps "$name" "${env[@]}"
    fi
    if [ "$name" = laptop ]; then
        update_states "$name" "$terminal"
    else
        kill -TERM "$terminal"
        wait "$terminal" || fail "$name: the window did not end cleanly on SIGTERM"
    fi
    kill "$sim" 2>/dev/null || true
    unset DISPLAY
}

# The console's tools: VER sent, stamps on, the hex view, Find for the reply; then back to the text.
console_tools() { # screen
    local id
    id=$(windows '^Ostrel Terminal$' | head -n1)
    [ -n "$id" ] || { fail "$1: no main window for the console"; return; }
    xdotool windowactivate --sync "$id" 2>/dev/null || true
    xdotool key --clearmodifiers alt+v Return # View > Timestamps
    sleep 0.5
    xdotool mousemove --window "$id" 20 20 # away from the menus, the command line keeps the focus
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "VER"
    xdotool key --clearmodifiers Return
    sleep 1
    xdotool type --delay 20 "VER"
    xdotool key --clearmodifiers Return
    sleep 1
    shot "$1" console_stamps
    xdotool key --clearmodifiers alt+v Down Return # View > Hex view
    sleep 0.5
    xdotool key --clearmodifiers ctrl+f
    sleep 0.3
    xdotool type --delay 20 "0D 0A"
    xdotool key --clearmodifiers Return
    sleep 0.5
    shot "$1" console_hex_find
    xdotool key --clearmodifiers Escape # closes the Find bar only
    sleep 0.3
    [ -n "$(windows '^Ostrel Terminal$')" ] || fail "$1: Esc in the Find bar closed the window"
    # A command typed but not sent, then Esc twice: the window stays, the command with it.
    xdotool type --delay 20 "VER"
    xdotool key --clearmodifiers Escape Escape
    sleep 0.3
    [ -n "$(windows '^Ostrel Terminal$')" ] || fail "$1: Esc closed the window"
    xdotool key --clearmodifiers ctrl+a BackSpace
    xdotool key --clearmodifiers alt+v Down Return # back to the text
    sleep 0.3
    xdotool key --clearmodifiers alt+v Return # stamps off
    sleep 0.3
}

# At the default size: "setup Ostrel" from the keyboard and its result box; a second virtual reader
# picked from the port list (its description stays in the status bar) and reconnected after its program
# was restarted.
panel_steps() { # screen env...
    local name=$1 id
    shift
    id=$(windows '^Ostrel Terminal$' | head -n1)
    [ -n "$id" ] || { fail "$name: no main window for the panel"; return; }
    # At the default size "setup Ostrel" lies 687,171 into the window and the port list 255,103 (as
    # the pictures show them); a change of the layout fails the checks below rather than passing them.
    xdotool mousemove --window "$id" 687 171 click 1
    local waited=0
    # The result box is titled with what happened.
    while [ -z "$(windows '^Reader set up$')" ] && [ $waited -lt 30 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    shot "$name" setup_result
    [ -n "$(windows '^Reader set up$')" ] || fail "$name: no box after the setup"
    xdotool key --clearmodifiers Return
    sleep 0.5

    "$@" "$ROOT/$BIN/ostrel-reader-sim" --name ttyWM1 >/dev/null 2>&1 &
    local second=$!
    PIDS+=($second)
    sleep 1
    # The port list, opened: Down and Return pick the next port, ttyWM1.
    xdotool mousemove --window "$id" 255 103 click 1
    sleep 0.5
    xdotool key --clearmodifiers Down Return
    sleep "$STEP_S"
    shot "$name" second_port_picked
    kill "$second"
    wait "$second" 2>/dev/null || true
    sleep "$STEP_S"
    shot "$name" second_port_lost
    "$@" "$ROOT/$BIN/ostrel-reader-sim" --name ttyWM1 >/dev/null 2>&1 &
    PIDS+=($!)
    sleep 3
    shot "$name" second_port_reconnected
}

# Clicks "Update Reader" (bottom left of the update dialog).
click_update() {
    local id
    id=$(windows '^Update Reader$' | head -n1)
    [ -n "$id" ] || { fail "no update dialog to start"; return; }
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove --window "$id" 50 $((HEIGHT - 22)) click 1
}

# A 16 KiB update from the update dialog: Cancel, run again to the end, the close box during an update
# (answered No), and SIGTERM during an update: the window must end by itself and free the port.
update_states() { # screen terminal
    local name=$1 terminal=$2 image="$WORK/image.hex"
    head -c 16384 /dev/urandom >"$WORK/image.bin"
    objcopy -I binary -O ihex --change-addresses 0x08010000 "$WORK/image.bin" "$image"
    xdotool key --clearmodifiers alt+f Down Return
    sleep "$STEP_S"
    # "Select Update File" has the focus: its file dialog takes the typed path.
    xdotool key --clearmodifiers Return
    sleep "$STEP_S"
    shot "$name" file_dialog
    xdotool type --delay 20 "$image"
    xdotool key --clearmodifiers Return
    sleep 1
    # The virtual reader erases for about 4 s and programs 16 KiB in about 6 s; Cancel waits for the
    # current pass to end.
    click_update
    sleep 6
    shot "$name" update_running
    xdotool key --clearmodifiers Escape # Cancel
    sleep 0.5
    shot "$name" update_cancelling
    sleep 9
    shot "$name" update_cancelled
    click_update # the reader is finished from its bootloader
    sleep 18
    shot "$name" update_rerun_complete
    click_update
    sleep 6
    xdotool key --clearmodifiers alt+F4 # the dialog's close box, via the window manager
    sleep 1
    [ -n "$(windows '^Update Reader$')" ] || fail "$name: the close box ended a running update without asking"
    shot "$name" update_close_question
    xdotool key --clearmodifiers Escape # No: the update goes on
    sleep 18
    shot "$name" update_after_close_question
    click_update
    sleep 6
    shot "$name" update_before_sigterm
    # A desktop's logout or systemd waits seconds: the update stops at its next safe point, the window
    # says on stderr where the reader was left and what to do, frees the port and ends within 5 s.
    kill -TERM "$terminal"
    local waited=0
    while kill -0 "$terminal" 2>/dev/null && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
    if kill -0 "$terminal" 2>/dev/null; then
        fail "$name: still running 5 s after SIGTERM during an update"
        kill -KILL "$terminal"
    fi
    local code=0
    wait "$terminal" || code=$?
    echo "$name: SIGTERM during an update: exit status $code after about $((waited / 10)).$((waited % 10)) s"
    echo "$name: what the window said on stderr:"
    sed 's/^/    /' "$WORK/stderr-$name.log"
    # The port is free and the reader answers VER exactly when the window said it would.
    [ -x "$ROOT/$BIN/ostrel" ] || { fail "$name: $BIN/ostrel is not built: VER cannot be asked"; return; }
    local version answered=yes
    version=$(XDG_RUNTIME_DIR="$WORK/run-$name" XDG_CONFIG_HOME="$WORK/config-$name" \
        timeout 20 "$ROOT/$BIN/ostrel" --port ttyWM0 send VER 2>&1) || answered=no
    case "$version" in *OSTREL*) ;; *) answered=no ;; esac
    echo "$name: after the exit, ostrel send VER: $version"
    case "$version" in *"in use"* | *"busy"*) fail "$name: the port is not free: $version" ;; esac
    if grep -q "waits in its bootloader" "$WORK/stderr-$name.log"; then
        [ $answered = no ] || fail "$name: the window said bootloader, yet VER was answered"
        grep -q "ostrel flash --port ttyWM0" "$WORK/stderr-$name.log" || fail "$name: no recovery command"
    elif grep -q "answers VER" "$WORK/stderr-$name.log"; then
        [ $answered = yes ] || fail "$name: the window said the reader answers VER, yet it did not"
    else
        fail "$name: the window did not say where the reader was left"
    fi
    cp "$WORK/traffic-$name.log" "$SHOTS/wm_${name}_traffic.log" 2>/dev/null || true
}

ROOT=$(pwd)
echo "== The window with a window manager (openbox) =="
for screen in "${SCREENS[@]}"; do
    case $screen in
    default) run_screen default 1920 1200 1 ;;
    laptop) run_screen laptop 1366 768 1 ;;
    scale2) run_screen scale2 2560 1440 2 ;;
    *) echo "unknown screen $screen (default, laptop, scale2)"; exit 2 ;;
    esac
done
exit $status
