#!/usr/bin/env bash
# The headless demonstration: each front end's main job against virtual readers, as a user types it.
# The virtual reader, the port list, a command, setup, tag programming, the database saved as a
# spreadsheet, a firmware update with its progress, a station run on four readers (one of them refusing
# to take the image, so a FAIL record shows its reason) with its records in SQLite and their report, and
# a picture of the window. Any step that fails ends the demonstration with a non-zero exit status, so `./run.sh test`
# can run it as its own stage. Runs in well under two minutes.
# Everything it writes stays under build/demo/ (its own profile included), so a user's remembered
# port and settings are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$PWD/build/bin
DEMO=$PWD/build/demo
SHOTS=$PWD/build/screenshots
for program in ostrel ostrel-reader-sim; do
    [ -x "$BIN/$program" ] || { echo "demo: $BIN/$program is not built (run ./run.sh)" >&2; exit 1; }
done
rm -rf "$DEMO"
mkdir -p "$DEMO/config" "$DEMO/runtime" "$SHOTS"
chmod 700 "$DEMO/runtime"
export XDG_CONFIG_HOME=$DEMO/config XDG_RUNTIME_DIR=$DEMO/runtime
PORT=ttyVR0
STATION_PORTS=(ttyVR1 ttyVR2 ttyVR3 ttyVR4)
REFUSING_PORT=ttyVR3 # this reader's bootloader answers every write with NACK

# Bold headings only on a terminal that can show them.
if [ -t 1 ] && [ "${TERM:-dumb}" != dumb ] && [ -z "${NO_COLOR:-}" ]; then
    step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
else
    step() { printf '\n== %s\n' "$*"; }
fi
run() { printf '$ %s\n' "$*"; "$@"; }

SIMS=()
stop_readers() {
    for pid in "${SIMS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${SIMS[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_readers EXIT

# start_reader NAME [OPTION...]: a virtual reader on port NAME, its output in $DEMO/sim-NAME.out;
# returns once its port is registered (or fails with the reader's own words).
start_reader() {
    local name=$1
    shift
    "$BIN/ostrel-reader-sim" --name "$name" "$@" >"$DEMO/sim-$name.out" 2>&1 &
    SIMS+=($!)
    for _ in $(seq 200); do
        grep -q "Virtual reader on" "$DEMO/sim-$name.out" && return 0
        kill -0 "${SIMS[-1]}" 2>/dev/null || break
        sleep 0.05
    done
    echo "demo: the virtual reader $name did not start:" >&2
    cat "$DEMO/sim-$name.out" >&2
    return 1
}

step "Starting the virtual reader"
start_reader "$PORT" --baud-pace --state "$DEMO/reader-state.ini" --log "$DEMO/reader-traffic.log"
cat "$DEMO/sim-$PORT.out"

cd "$DEMO"
step "Ports"
run "$BIN/ostrel" ports --long
step "Version of the reader"
run "$BIN/ostrel" --port "$PORT" send VER
step "Setup with the default settings"
run "$BIN/ostrel" --port "$PORT" setup --defaults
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

step "Station: one recipe on four readers at once ($REFUSING_PORT refuses the image)"
for name in "${STATION_PORTS[@]}"; do
    if [ "$name" = "$REFUSING_PORT" ]; then
        start_reader "$name" --serial "DEMO-$name" --nack-every-write
    else
        start_reader "$name" --serial "DEMO-$name"
    fi
done
cat >"$DEMO/line.recipe" <<'RECIPE'
; the demonstration's line: identify, update, check the version shows the image written
[identify]
[flash]
image = image.hex
download-baud = 115200
[check-version]
image-crc = flash
RECIPE
echo "recipe: $DEMO/line.recipe"
cat "$DEMO/line.recipe"
ports=$(
    IFS=,
    echo "${STATION_PORTS[*]}"
)
printf '$ %s\n' "$BIN/ostrel station $DEMO/line.recipe --ports $ports --results $DEMO/line.sqlite --lot LOT7"
station_status=0
"$BIN/ostrel" station "$DEMO/line.recipe" --ports "$ports" --results "$DEMO/line.sqlite" --lot LOT7 ||
    station_status=$?
# The station exits 1 when any reader failed: here exactly the refusing one must fail, the others pass.
[ "$station_status" -eq 1 ] ||
    { echo "demo: the station ended with exit status $station_status, expected 1 (one reader failing)" >&2; exit 1; }
step "The station's records in SQLite: the report"
run "$BIN/ostrel" report "$DEMO/line.sqlite" --by lot,station,position
run "$BIN/ostrel" report "$DEMO/line.sqlite" --verify
run "$BIN/ostrel" report "$DEMO/line.sqlite" --serial "DEMO-$REFUSING_PORT"
run "$BIN/ostrel" report "$DEMO/line.sqlite" --html "$DEMO/report.html"
summary=$("$BIN/ostrel" report "$DEMO/line.sqlite" --json --by lot)
grep -q '"records":4,"passed":3,"failed":1' <<<"$summary" ||
    { echo "demo: expected 3 PASS and 1 FAIL records, the report says $summary" >&2; exit 1; }
"$BIN/ostrel" report "$DEMO/line.sqlite" --serial "DEMO-$REFUSING_PORT" | grep -q "$REFUSING_PORT.*FAIL" ||
    { echo "demo: expected a FAIL record for $REFUSING_PORT" >&2; exit 1; }

if [ -x "$BIN/ostrel-terminal" ]; then
    step "Picture of the window (offscreen platform)"
    # The offscreen platform's notice that it cannot pass size hints to a window manager is no news.
    run env QT_QPA_PLATFORM=offscreen "$BIN/ostrel-terminal" --port "$PORT" --send VER \
        --screenshot "$SHOTS/demo-main-window.png" 2> >(grep -v 'propagateSizeHints' >&2)
    [ -s "$SHOTS/demo-main-window.png" ] || { echo "demo: the window's picture was not written" >&2; exit 1; }
    echo "window: $SHOTS/demo-main-window.png"
fi

step "Done"
cat <<EOF
Everything the demonstration wrote is under $DEMO:
  spreadsheet          $DEMO/database.xml
  firmware image       $DEMO/image.hex
  station recipe       $DEMO/line.recipe
  station records      $DEMO/line.sqlite (ostrel report $DEMO/line.sqlite)
  station report page  $DEMO/report.html
  reader traffic       $DEMO/reader-traffic.log
  profile              $DEMO/config
Pictures are under $SHOTS.
EOF
