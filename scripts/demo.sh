#!/usr/bin/env bash
# The headless demonstration: a virtual reader, then every command-line operation against it, then
# pictures of the window taken on the offscreen platform. Runs in well under two minutes.
# Everything it writes stays under build/demo/ (its own profile included), so a user's remembered
# port and settings are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$PWD/build/bin
DEMO=$PWD/build/demo
SHOTS=$PWD/build/screenshots
rm -rf "$DEMO"
mkdir -p "$DEMO/config" "$DEMO/runtime" "$SHOTS"
chmod 700 "$DEMO/runtime"
export XDG_CONFIG_HOME=$DEMO/config XDG_RUNTIME_DIR=$DEMO/runtime
PORT=ttyVR0

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
run() { printf '$ %s\n' "$*"; "$@"; }

step "Starting the virtual reader"
"$BIN/ostrel-reader-sim" --name "$PORT" --baud-pace --state "$DEMO/reader-state.ini" >"$DEMO/sim.out" 2>&1 &
SIM=$!
trap 'kill $SIM 2>/dev/null || true; wait $SIM 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q "Virtual reader on" "$DEMO/sim.out" && break; sleep 0.05; done
cat "$DEMO/sim.out"

cd "$DEMO"
step "Ports"
run "$BIN/ostrel" ports
step "Version of the reader"
run "$BIN/ostrel" --port "$PORT" send VER
step "Setup with the default settings"
run "$BIN/ostrel" --port "$PORT" setup
step "Programming user data onto the EM 4305 tag in the field"
run "$BIN/ostrel" --port "$PORT" program-tag TAG-0001 --type 4305
step "Reading the tag database and saving it as a spreadsheet"
run "$BIN/ostrel" --port "$PORT" db read --xml "$DEMO/database.xml"
echo "spreadsheet: $DEMO/database.xml"

step "Firmware update with a generated 16 KiB image"
head -c 16384 /dev/urandom >"$DEMO/image.bin"
objcopy -I binary -O ihex --change-addresses 0x08010000 "$DEMO/image.bin" "$DEMO/image.hex"
run "$BIN/ostrel" hex-info "$DEMO/image.hex"
run "$BIN/ostrel" --port "$PORT" flash "$DEMO/image.hex"
run "$BIN/ostrel" --port "$PORT" send VER

if [ -x "$BIN/ostrel-terminal" ]; then
    step "Pictures of the window (offscreen platform)"
    QT_QPA_PLATFORM=offscreen "$BIN/ostrel-terminal" --port "$PORT" --send VER \
        --screenshot "$SHOTS/demo-main-window.png" 2>/dev/null
    echo "window: $SHOTS/demo-main-window.png"
    ls "$SHOTS"/*.png 2>/dev/null | grep -v demo-main-window | sed 's/^/test picture: /' || true
fi
step "Done"
echo "Everything the demonstration wrote is under $DEMO; pictures under $SHOTS."
