#!/usr/bin/env bash
# The test run's guide stage: builds the technician's guide from the scenario pictures
# (build/scenario, written by the scenario run on Xvfb and Wine) into build/guide, checks it
# (scripts/check_guide.sh) and photographs two of its pages in headless Chromium, at a laptop's
# 1366x900 and a phone's 412 px width: build/screenshots/guide_*.png. The Windows installer is made
# again with the guide in it (build-windows, when there is one).
# Without scenario pictures the guide is skipped with the reason, and so is the stage.
# Usage: scripts/guide_stage.sh [BUILD_DIR] [SCENARIO_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SCENARIO=${2:-$BUILD/scenario}
GUIDE=$BUILD/guide
SHOTS=$BUILD/screenshots

echo "== Technician's guide =="
cmake --build "$BUILD" --target ostrel-guide-gen >/dev/null
out=$("$ROOT/scripts/build_guide.sh" "$SCENARIO" "$GUIDE" "$BUILD")
echo "$out"
if grep -q '^SKIPPED' <<<"$out"; then
    exit 0
fi
"$ROOT/scripts/check_guide.sh" "$GUIDE"

# The Windows installer again, now with the guide in doc\guide\ and its Start-menu entry (the
# Windows build ran before the pictures were taken).
WINDOWS_BUILD=$ROOT/build-windows
if [ -f "$WINDOWS_BUILD/CMakeCache.txt" ] && command -v makensis >/dev/null; then
    cmake -S "$ROOT" -B "$WINDOWS_BUILD" -DOSTREL_GUIDE_HTML_DIR="$GUIDE" >/dev/null
    cmake --build "$WINDOWS_BUILD" --target installer >/dev/null
    echo "installer with the guide: $(ls "$WINDOWS_BUILD"/ostrel-setup-*.exe)"
fi

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    echo "SKIPPED: the guide's pictures in a browser: chromium is not installed"
    exit 0
fi
mkdir -p "$SHOTS"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
shoot() { # page width height picture
    rm -f "$SHOTS/$4"
    # --virtual-time-budget lets the page lay out its pictures before the shot; no network is needed.
    timeout 120 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$profile" \
        --virtual-time-budget=3000 --window-size="$2,$3" --screenshot="$SHOTS/$4" "file://$GUIDE/$1" \
        >/dev/null 2>&1 || true
    [ -s "$SHOTS/$4" ] || { echo "FAIL: chromium took no picture of $1 at $2x$3" >&2; return 1; }
    echo "screenshot: $SHOTS/$4 ($1 at $2x$3)"
}
shoot first-start.html 1366 900 guide_first-start_1366.png
shoot first-start.html 412 900 guide_first-start_412.png
shoot firmware-update.html 1366 900 guide_firmware-update_1366.png
shoot firmware-update.html 412 900 guide_firmware-update_412.png
