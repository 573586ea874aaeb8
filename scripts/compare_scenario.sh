#!/usr/bin/env bash
# scripts/compare_scenario.sh [SCENARIO_DIR]
# After scripts/run_scenario.sh has run the technician's scenario on both windows: what the virtual
# reader saw from the Qt window must equal, line for line and byte for byte, what it saw from the Win32
# window, and the two consoles must hold the same lines. Set aside, as they differ between any two runs:
# the log's and the console's time stamps and the reader's own notes (its pseudo-terminal), the clock the setup sets, the
# tag reads the reader streams once a second (their number follows the run's speed, and with the
# database on they become records), and the port's name in the console's connection lines.
# Prints SKIPPED, and succeeds, when one of the windows has not run.
set -uo pipefail
cd "$(dirname "$0")/.."
DIR=${1:-build/scenario}
for window in qt win32; do
    for file in traffic.log console.txt; do
        [ -f "$DIR/$window/$file" ] || { echo "SKIPPED: $DIR/$window/$file is missing (run_scenario.sh $window)"; exit 0; }
    done
done
TAG_READ='999[0-9]{12}'

traffic() { # log
    sed -E 's/^[0-9-]+ [0-9:.]+ //' "$1" | grep -v '^-- ' | grep -vE "$TAG_READ" |
        grep -vE 'line "(TIME|DATE) [0-9]+"|line "[0-9]{2}[:.][0-9]{2}[:.][0-9]{2,4}"'
}
console() { # text
    grep -vE "$TAG_READ" "$1" | grep -v '^$' | sed -E 's/^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} //' |
        sed -E 's/^(--- connection [a-z]+:) .* ---$/\1 PORT ---/'
}

status=0
if diff <(traffic "$DIR/qt/traffic.log") <(traffic "$DIR/win32/traffic.log") >"$DIR/traffic.diff"; then
    echo "ok: the reader saw the same $(traffic "$DIR/qt/traffic.log" | wc -l) lines from both windows"
    rm -f "$DIR/traffic.diff"
else
    echo "FAILED: the reader saw other traffic from the Qt window (<) than from the Win32 window (>):"
    head -20 "$DIR/traffic.diff"
    status=1
fi
if diff <(console "$DIR/qt/console.txt") <(console "$DIR/win32/console.txt") >"$DIR/console.diff"; then
    echo "ok: both consoles hold the same $(console "$DIR/qt/console.txt" | wc -l) lines"
    rm -f "$DIR/console.diff"
else
    echo "FAILED: the Qt window's console (<) and the Win32 window's (>) differ:"
    head -20 "$DIR/console.diff"
    status=1
fi
exit $status
