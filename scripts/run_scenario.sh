#!/usr/bin/env bash
# scripts/run_scenario.sh qt|win32 [LINUX_BUILD] [WINDOWS_BUILD]
# Runs tests/scenarios/technician.scenario once on one window, on the virtual reader, on an X server of
# 1366x768 with a window manager: the Qt window through its own scenario driver (ostrel-terminal
# --scenario), the Win32 window under Wine through ostrel-window-driver.exe --scenario. Everything lands
# in build/scenario/<window>/: the pictures NN-<shot>.png with shots.tsv (the technician's guide is built
# from them), console.txt (the receive window's text at the end), traffic.log (what the virtual reader
# saw), db.xml (the saved database). The run fails when a step fails, a picture is missing, or the
# reader did not receive the typed lines of tests/scenarios/technician.sent in their order.
# Then, when both windows have run, scripts/compare_scenario.sh compares them.
# Prints SKIPPED with the reason, and succeeds, where a tool or a build is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WINDOW=${1:?usage: run_scenario.sh qt|win32 [LINUX_BUILD] [WINDOWS_BUILD]}
LINUX_BUILD="$ROOT/${2:-build}"
WINDOWS_BUILD="$ROOT/${3:-build-windows}"
SCENARIO="$ROOT/tests/scenarios/technician.scenario"
SENT="$ROOT/tests/scenarios/technician.sent"
OUT="$ROOT/build/scenario/$WINDOW"
RUN_TIMEOUT_S=600
PORT_WAIT_S=10
START_S=$(date +%s)

echo "== the technician's scenario on the $WINDOW window =="
tools=(Xvfb openbox xdpyinfo objcopy identify)
case "$WINDOW" in
qt) programs=("$LINUX_BUILD/bin/ostrel-terminal") ;;
win32)
    tools+=(wine wineserver convert)
    programs=("$WINDOWS_BUILD/bin/ostrel-terminal.exe" "$WINDOWS_BUILD/bin/ostrel-window-driver.exe")
    ;;
*)
    echo "unknown window: $WINDOW (qt or win32)" >&2
    exit 2
    ;;
esac
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
SIM="$LINUX_BUILD/bin/ostrel-reader-sim"
for program in "${programs[@]}" "$SIM"; do
    [ -f "$program" ] || { echo "SKIPPED: $program was not built"; exit 0; }
done

WORK=$(mktemp -d)
SIM_PID="" XVFB_PID="" WM_PID=""
cleanup() {
    [ "$WINDOW" = win32 ] && wineserver -k >/dev/null 2>&1
    for pid in $SIM_PID $WM_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
status=0
fail() {
    echo "FAILED: $*"
    status=1
}

rm -rf "$OUT"
mkdir -p "$OUT"
# The settings file shows the database and calibration groups; its switch-off time of 30 is out of
# range, so setup first corrects it with its message (the guide's refused value).
printf '[settings]\r\nton=30\r\ntor=07\r\nvmc=0\r\nbluetooth=0\r\nfulliso=1\r\ncalibration=91\r\n' \
    >"$OUT/Ostrel Terminal.ini"
# A small image: the update's pictures, not its speed, are the point here.
yes "Ostrel scenario image 0123456789" | head -c 4096 >"$WORK/image.bin"
objcopy -I binary -O ihex --change-addresses 0x08010000 "$WORK/image.bin" "$OUT/image.hex"
# A file named as firmware that is not Intel HEX: the update refuses it.
printf 'Release notes, not a firmware image\r\n' >"$OUT/notes.hex"

export XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
PORT_DIR="$XDG_RUNTIME_DIR/ostrel-terminal/ports"

# A display number no other X server holds (runs of other checks may share the machine).
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do
    [ -s "$WORK/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -1 "$WORK/display")"
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
openbox >/dev/null 2>&1 &
WM_PID=$!

# The reader: it answers each "PING X" with "PONG X", streams a tag read a second (for Find) and hangs
# up at "UNPLUG" for two seconds (the port lost and back).
answers=()
while read -r line; do
    case "$line" in PING*) answers+=(--answer "$line=${line/PING/PONG}") ;; esac
done <"$SENT"
port="ttyScenario$$"
"$SIM" --name "$port" --erase-scale 0 --tag-reads-per-s 1 --hang-up-on-line UNPLUG --unplug-for-ms 2000 \
    "${answers[@]}" --log "$OUT/traffic.log" >"$WORK/sim.out" 2>&1 &
SIM_PID=$!
for _ in $(seq $((PORT_WAIT_S * 10))); do
    [ -L "$PORT_DIR/$port" ] && break
    sleep 0.1
done
[ -L "$PORT_DIR/$port" ] || { echo "FAILED: the virtual reader did not register $port"; cat "$WORK/sim.out"; exit 1; }

if [ "$WINDOW" = qt ]; then
    (cd "$OUT" && timeout "$RUN_TIMEOUT_S" env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
        "$LINUX_BUILD/bin/ostrel-terminal" --port "$port" --scenario "$SCENARIO" --scenario-out "$OUT" \
        >"$WORK/driver.out" 2>&1)
    result=$?
else
    export WINEPREFIX="$WINDOWS_BUILD/wineprefix-scenario" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -d "$WINEPREFIX" ] || wine wineboot --init >/dev/null 2>&1
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 0x60 /f >/dev/null 2>&1
    # To the reader's registered name, not its pseudo-terminal: after the hang-up the reader comes back
    # on another one, and COM5 must follow it as a replugged adapter's name does.
    ln -sfn "$PORT_DIR/$port" "$WINEPREFIX/dosdevices/com5"
    cp "$SCENARIO" "$OUT/technician.scenario"
    (cd "$OUT" && wine "$WINDOWS_BUILD/bin/ostrel-terminal.exe" --port COM5 >"$WORK/terminal.out" 2>&1 &)
    (cd "$OUT" && timeout "$RUN_TIMEOUT_S" wine "$WINDOWS_BUILD/bin/ostrel-window-driver.exe" --scenario \
        technician.scenario >"$WORK/driver.out" 2>&1)
    result=$?
    rm -f "$OUT/technician.scenario"
    # The driver's pictures are BMP; the guide takes PNG under the same name.
    for bmp in "$OUT"/*.bmp; do
        [ -f "$bmp" ] || continue
        convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp" || fail "cannot convert $bmp"
    done
fi
tr -d '\r' <"$WORK/driver.out" | grep -v '^ok: ' | sed "s/^/  $WINDOW: /"
[ "$result" = 0 ] || fail "the scenario on the $WINDOW window (exit $result)"

# Every picture shots.tsv names is there, one per shot step, at the screen's size.
shots=$(grep -c '^shot ' "$SCENARIO")
rows=$(tail -n +2 "$OUT/shots.tsv" 2>/dev/null | wc -l)
[ "$rows" = "$shots" ] || fail "shots.tsv has $rows pictures, the scenario takes $shots"
while IFS=$'\t' read -r _ file _; do
    [ -s "$OUT/$file" ] || { fail "picture $file is missing"; continue; }
    size=$(identify -format '%wx%h' "$OUT/$file" 2>/dev/null || echo unknown)
    [ "$size" = 1366x768 ] || fail "picture $file is $size, not 1366x768"
done < <(tail -n +2 "$OUT/shots.tsv" 2>/dev/null)

# The typed lines reached the reader, in their order.
received=$(sed -nE 's/.* RX [0-9]+ line "(.*)"$/\1/p' "$OUT/traffic.log")
missing=$(awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { i++ } END { for (j = i + 1; j <= n; j++) print want[j] }' \
    "$SENT" <(printf '%s\n' "$received"))
[ -z "$missing" ] || fail "the reader did not receive, in this order: $(echo "$missing" | tr '\n' ';')"
echo "$WINDOW scenario: $(($(date +%s) - START_S)) s, $rows pictures in ${OUT#"$ROOT"/}"
exit $status
