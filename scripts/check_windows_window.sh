#!/usr/bin/env bash
# scripts/check_windows_window.sh LINUX_BUILD WINDOWS_BUILD
# The Windows window (ostrel-terminal.exe, preset "windows") under Wine on Xvfb with openbox, driven as
# a person would by ostrel-window-driver.exe (it finds the controls by their IDs and sends them window
# messages), and the installer:
#  1. at 1366x768 and 96 dpi, on the Linux virtual reader through COM5: the status bar names the port,
#     Escape leaves the window open, the command line has the focus after Config, Disconnect and
#     Connect, Break needs a port, a typed command reaches the reader, setup, db read and save, a
#     64 KiB update cancelled and then one completed (VER then names the new image, as after the Linux
#     ostrel's flash of the same image); what the reader saw up to the database listing equals what it
#     sees from the Linux ostrel's send, setup and db read with the same settings file;
#  2. every dialog (main window with all its groups shown, update dialog, About box, port settings,
#     network port) pictured at 1366x768 / 96 dpi and at 144 dpi (Wine's LogPixels) on a screen of the
#     same size in inches (2049x1152), each text measured against its background (at least 4.5:1);
#     pictures in build/screenshots/windows_*.png;
#  3. the technician's scenario (scripts/run_scenario.sh win32: pictures and shots.tsv in
#     build/scenario/win32), and its traffic and console compared with the Qt window's run of the X11
#     stage (scripts/compare_scenario.sh);
#  4. the window at 96, 120 and 144 dpi on a 1366x768 laptop screen and at 144 dpi on 2049x1152: it lies
#     within the screen's work area, and "delete db" and the status bar are scrolled into view and
#     pictured (windows_fit_*.png);
#  5. the installer: silent install for all users and for the current user, the window started from
#     the installed path, silent uninstall leaving nothing but the user's own files.
# Prints SKIPPED with the reason, and succeeds, where a tool is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LINUX_BUILD="$ROOT/${1:-build}"
WINDOWS_BUILD="$ROOT/${2:-build-windows}"
SHOTS="$ROOT/build/screenshots"
JOBS=$(nproc 2>/dev/null || echo 2)
PORT_WAIT_S=10
START_S=$(date +%s)

echo "== Windows window and installer under Wine =="
for tool in x86_64-w64-mingw32-g++-posix wine Xvfb openbox makensis convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed"
        exit 0
    fi
done

status=0
fail() {
    echo "FAILED: $*"
    status=1
}

cmake --preset windows >/dev/null || exit 1
cmake --build "$WINDOWS_BUILD" -j "$JOBS" || exit 1
VERSION=$(sed -nE 's/^project\(OstrelTerminal VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
TERMINAL="$WINDOWS_BUILD/bin/ostrel-terminal.exe"
DRIVER="$WINDOWS_BUILD/bin/ostrel-window-driver.exe"
INSTALLER="$WINDOWS_BUILD/ostrel-setup-$VERSION.exe"
SIM="$LINUX_BUILD/bin/ostrel-reader-sim"
OSTREL="$LINUX_BUILD/bin/ostrel"
for program in "$TERMINAL" "$DRIVER" "$INSTALLER" "$SIM" "$OSTREL"; do
    [ -f "$program" ] || { echo "FAILED: $program was not built"; exit 1; }
done
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "${XDG_RUNTIME_DIR:0:1}" = / ]; then
    PORT_DIR="$XDG_RUNTIME_DIR/ostrel-terminal/ports"
else
    PORT_DIR="/tmp/ostrel-terminal-$(id -u)/ports"
fi
mkdir -p "$SHOTS"
rm -f "$SHOTS"/windows_*.png

export WINEPREFIX="$WINDOWS_BUILD/wineprefix-window" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WORK=$(mktemp -d)
SIM_PID="" XVFB_PID="" WM_PID="" LOCKED=""
stop_x() {
    [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    WM_PID="" XVFB_PID=""
}
cleanup() {
    wineserver -k >/dev/null 2>&1
    [ -n "$LOCKED" ] && chattr -i "$LOCKED" 2>/dev/null
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    stop_x
    rm -rf "$WORK"
}
trap cleanup EXIT

# An X server of the given size with a window manager, and Wine's dots per inch; Wine starts afresh.
start_x() { # WxH dpi
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    stop_x
    local display=$((90 + $$ % 100))
    Xvfb ":$display" -screen 0 "${1}x24" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$display"
    for _ in $(seq 50); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    openbox >/dev/null 2>&1 &
    WM_PID=$!
    local dpi
    dpi=$(printf '0x%x' "$2")
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels \
        /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
}

start_reader() { # name log
    "$SIM" --name "$1" --erase-scale 0 --log "$2" >"$2.out" 2>&1 &
    SIM_PID=$!
    local waited=0
    until [ -L "$PORT_DIR/$1" ]; do
        sleep 0.1
        waited=$((waited + 1))
        [ $waited -le $((PORT_WAIT_S * 10)) ] || { fail "the virtual reader did not register $1"; return 1; }
    done
    ln -sfn "$(readlink "$PORT_DIR/$1")" "$WINEPREFIX/dosdevices/com5"
}

stop_reader() {
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    SIM_PID=""
}

# Runs a driver script; its lines go to the output with a prefix. False when a step failed.
drive() { # name script
    local out="$WORK/$1.driver"
    (cd "$WORK" && timeout 900 wine "$DRIVER" "$2" >"$out" 2>&1)
    local result=$?
    tr -d '\r' <"$out" | sed "s/^/  $1: /" | grep -v '^  [^:]*: ok: \(settle\|timeout\)' | cut -c1-160
    return $result
}

# The driver's pictures (BMP) as PNG in the screenshot folder.
keep_shots() { # suffix
    for bmp in "$WORK"/shot_*.bmp; do
        [ -f "$bmp" ] || continue
        local name
        name=$(basename "$bmp" .bmp)
        convert "$bmp" "$SHOTS/windows_${name#shot_}_$1.png" && rm -f "$bmp"
    done
}

# What crossed the line, without the times, the reader's own start line, and the clock the setup sets
# (the time and date of each run differ).
traffic() { # log
    grep -v ' -- virtual reader ' "$1" | sed -E 's/^[0-9-]+ [0-9:.]+ //' |
        grep -vE 'line "(TIME|DATE) [0-9]+"|line "[0-9]{2}[:.][0-9]{2}[:.][0-9]{2,4}"'
}

# A prefix of our own, made afresh, so that no earlier run's registry (an earlier install's mode) counts.
rm -rf "$WINEPREFIX"
wine wineboot --init >/dev/null 2>&1 || { echo "FAILED: wineboot could not make a Wine prefix"; exit 1; }

# The settings file shows every group (SEMI mode, time/date, database, calibration).
printf '[settings]\r\nton=10\r\ntor=07\r\nvmc=0\r\nbluetooth=0\r\nfulliso=1\r\nsemimode=1\r\ncalibration=91\r\n' \
    >"$WORK/Ostrel Terminal.ini"
yes "Ostrel firmware test image 0123456789" | head -c 65536 >"$WORK/image.bin"
objcopy -I binary -O ihex --change-addresses 0x08010000 "$WORK/image.bin" "$WORK/image.hex"
WORK_WIN="Z:$(tr '/' '\\' <<<"$WORK")"
port="ttyOstrelWin$$"

# The dialogs: each pictured and measured. Used by both sessions.
cat >"$WORK/dialogs.txt" <<EOF2
timeout 60
waitid 1003
settle 1500
shot shot_main.bmp
contrast 4.5
menu 2001
waitid 3000
settle 800
shot shot_update.bmp
contrast 4.5
click 3015
goneid 3000
waitid 1003
menu 2000
waitid 3101
settle 800
shot shot_about.bmp
contrast 4.5
click 1
goneid 3101
waitid 1003
click 1002
waitid 3200
settle 800
shot shot_port_settings.bmp
contrast 4.5
click 2
goneid 3200
waitid 1003
EOF2
# The last entry of the port list, "Network port...".
cat >"$WORK/network.txt" <<EOF2
timeout 60
waitid 1003
select 1001 last
waitid 3300
settle 800
shot shot_network_port.bmp
contrast 4.5
click 2
goneid 3300
EOF2

echo "-- the session at 1366x768, 96 dpi, on the virtual reader (COM5)"
start_x 1366x768 96
cat >"$WORK/session.txt" <<EOF2
timeout 60
waitid 1003
status COM5
status connected
focus 1003
# Escape never closes the main window
key 1003 27
settle 500
waitid 1003
# After a dialog and after a button the command line has the focus: what is typed next lands there
# (Config, Disconnect, Connect); Break only with a port.
click 1002
waitid 3200
click 2
goneid 3200
waitid 1003
focus 1003
click 1017
status closed
focus 1003
enabled 1016 0
click 1017
status connected
focus 1003
enabled 1016 1
set 1003 VER
click 1004
expect 1009 IMAGE
click 1108
box Setup completed successfully 1
boxcaption Reader set up
click 1227
expect 1009 OSTREL-TAG-00002
click 1228
file $WORK_WIN\\db.xml
box Database successfully saved 1
menu 2001
waitid 3000
click 3000
file $WORK_WIN\\image.hex
expect 3001 image
click 3014
timeout 600
progress 3011 10
click 3015
expect 3010 Update cancelled
settle 500
click 3014
expect 3015 Close
expect 3010 Programming complete
click 3015
goneid 3000
waitid 1003
set 1003 VER
click 1004
expect 1009 IMAGE NEW_IMAGE
EOF2
# The image the Linux ostrel's flash leaves: VER names it after the window's update too.
start_reader "$port" "$WORK/cli.log" || exit 1
(cd "$WORK" && "$OSTREL" --port "$port" send VER >/dev/null && "$OSTREL" --port "$port" setup --settings \
    "Ostrel Terminal.ini" >/dev/null && "$OSTREL" --port "$port" db read >/dev/null) ||
    fail "the Linux ostrel's send, setup and db read"
"$OSTREL" --port "$port" flash "$WORK/image.hex" >/dev/null 2>&1 || fail "the Linux ostrel's flash"
new_image=$("$OSTREL" --port "$port" send VER 2>/dev/null | grep -o 'IMAGE [0-9A-F]*' | cut -d' ' -f2)
stop_reader
sed -i "s/NEW_IMAGE/$new_image/" "$WORK/session.txt"
# Help > Technician's guide names the path it looked at when the guide is not beside the program.
if [ ! -f "$WINDOWS_BUILD/bin/doc/guide/index.html" ]; then
    printf 'menu 2030\nbox doc\\guide\\index.html 1\nwaitid 1003\n' >>"$WORK/session.txt"
fi
printf 'close\ngoneid 1003\n' >>"$WORK/session.txt"

start_reader "$port" "$WORK/window.log" || exit 1
(cd "$WORK" && wine "$TERMINAL" --port COM5 >"$WORK/terminal.out" 2>&1 &)
drive session "$WORK/session.txt" || fail "the session at 1366x768"
stop_reader
# Up to the database listing both did the same: VER, the setup, SL.
listing_end() { grep -n 'RX [0-9]* line "SL"' "$1" | head -1 | cut -d: -f1; }
cli_lines=$(traffic "$WORK/cli.log" | sed -n '1,/line "SL"/p' | wc -l)
if ! diff <(traffic "$WORK/cli.log" | head -n "$((cli_lines + 5))") \
    <(traffic "$WORK/window.log" | head -n "$((cli_lines + 5))") >"$WORK/traffic.diff"; then
    fail "the reader saw other traffic from the window than from the Linux ostrel"
    head -20 "$WORK/traffic.diff"
else
    echo "ok: the reader saw the same $((cli_lines + 5)) lines from the window as from the Linux ostrel"
fi
[ -s "$WORK/db.xml" ] && grep -q 'OSTREL-TAG-00002' "$WORK/db.xml" || fail "db save wrote no spreadsheet"

for size in "1366x768 96 96dpi" "2049x1152 144 144dpi"; do
    read -r screen dpi suffix <<<"$size"
    echo "-- every dialog at $screen, $dpi dpi"
    start_x "$screen" "$dpi"
    start_reader "$port" "$WORK/dialogs-$suffix.log" || continue
    (cd "$WORK" && wine "$TERMINAL" --port COM5 >"$WORK/terminal.out" 2>&1 &)
    drive "dialogs-$suffix" "$WORK/dialogs.txt" || fail "the dialogs at $screen, $dpi dpi"
    drive "network-$suffix" "$WORK/network.txt" || fail "the network port dialog at $screen, $dpi dpi"
    printf 'timeout 60\nwaitid 1003\nclose\ngoneid 1003\n' >"$WORK/close.txt"
    drive "close-$suffix" "$WORK/close.txt" || fail "closing the window at $screen"
    stop_reader
    keep_shots "$suffix"
done

# The window on a laptop's screen at 100, 125 and 150 %, and at 150 % on a larger screen: it lies on the
# screen, and the last controls (delete db, the status bar) are reached by scrolling and pictured.
cat >"$WORK/fit.txt" <<EOF2
timeout 60
waitid 1003
settle 1500
onscreen
shot shot_fit_top.bmp
reach 1229
settle 500
shot shot_fit_delete_db.bmp
reach 1013
onscreen
close
goneid 1003
EOF2
for size in "1366x768 96" "1366x768 120" "1366x768 144" "2049x1152 144"; do
    read -r screen dpi <<<"$size"
    echo "-- the window fits the screen at $screen, $dpi dpi"
    start_x "$screen" "$dpi"
    start_reader "$port" "$WORK/fit-$dpi-$screen.log" || continue
    (cd "$WORK" && wine "$TERMINAL" --port COM5 >"$WORK/terminal.out" 2>&1 &)
    drive "fit-${dpi}dpi-$screen" "$WORK/fit.txt" || fail "the window at $screen, $dpi dpi"
    stop_reader
    keep_shots "${dpi}dpi_$screen"
done
ls "$SHOTS"/windows_*.png 2>/dev/null | sed 's/^/  picture: /'

echo "-- the technician's scenario"
wineserver -k >/dev/null 2>&1
stop_x
scripts/run_scenario.sh win32 "${1:-build}" "${2:-build-windows}" || fail "the scenario on the Win32 window"
scripts/compare_scenario.sh || fail "the scenario's traffic or console differs between the windows"

echo "-- the installer"
start_x 1366x768 96
installed="$WINEPREFIX/drive_c/Program Files/Ostrel Terminal"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\OstrelTerminal'
if ! timeout 300 wine "$INSTALLER" /S /AllUsers; then
    fail "silent install"
fi
wineserver -w
for file in ostrel-terminal.exe ostrel.exe uninstall.exe docs/README.md docs/licence.txt; do
    [ -f "$installed/$file" ] || fail "the installer did not install $file"
done
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ostrel Terminal.lnk" ] ||
    fail "no Start-menu entry"
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 ||
    fail "the uninstaller is not registered under Add/Remove Programs"
# Add/Remove Programs shows the version and the size (KiB, as much as the program's folder holds).
shown_version=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ {print $3}')
size_hex=$(wine reg query "$uninstall_key" /v EstimatedSize 2>/dev/null | tr -d '\r' | awk '/EstimatedSize/ {print $3}')
folder_kib=$(du -sk "$installed" | cut -f1)
if [ "$shown_version" != "$VERSION" ]; then
    fail "DisplayVersion is \"$shown_version\", not $VERSION"
elif [ -z "$size_hex" ] || [ $((size_hex)) -lt $((folder_kib / 2)) ] || [ $((size_hex)) -gt $((folder_kib * 2)) ]; then
    fail "EstimatedSize \"$size_hex\" does not match the program's folder ($folder_kib KiB)"
else
    echo "ok: Add/Remove Programs shows version $shown_version and $((size_hex)) KiB"
fi

# A program folder the user may not write (as under Program Files for a user without administrator
# rights; here made immutable, which holds for root too): the window started there, as Explorer starts
# it, keeps its settings in the user's own folder, carries over a settings file found beside the
# program, saves at close without a word and reads them back at the next start.
printf '[settings]\r\nsemimode=1\r\n' >"$installed/Ostrel Terminal.ini"
if chattr +i "$installed" 2>/dev/null; then
    LOCKED="$installed"
    start_reader "$port" "$WORK/readonly.log" || exit 1
    (cd "$installed" && wine ./ostrel-terminal.exe --port COM5 >"$WORK/readonly.out" 2>&1 &)
    printf 'timeout 60\nwaitid 1003\nstatus connected\nshown 1201 1\nset 1114 12\nclose\ngoneid 1003\n' \
        >"$WORK/readonly.txt"
    drive readonly-first "$WORK/readonly.txt" || fail "the window in a read-only program folder"
    (cd "$installed" && wine ./ostrel-terminal.exe --port COM5 >"$WORK/readonly.out" 2>&1 &)
    printf 'timeout 60\nwaitid 1003\nstatus connected\nexpect 1114 12\nshown 1201 1\nclose\ngoneid 1003\n' \
        >"$WORK/readonly-again.txt"
    drive readonly-again "$WORK/readonly-again.txt" || fail "the settings did not come back from the user's folder"
    stop_reader
    chattr -i "$installed"
    LOCKED=""
    own=$(find "$WINEPREFIX/drive_c/users" -path '*AppData/Roaming/Ostrel Terminal/Ostrel Terminal.ini' | head -1)
    if [ -z "$own" ] || ! grep -q '^ton=12' "$own"; then
        fail "the settings were not saved in the user's own folder"
    elif ! grep -q '^semimode=1' "$installed/Ostrel Terminal.ini" || grep -q '^ton=' "$installed/Ostrel Terminal.ini"; then
        fail "the settings file beside the program was changed"
    else
        echo "ok: with the program's folder read-only the settings live in ${own#"$WINEPREFIX/"}"
    fi
else
    echo "SKIPPED: the read-only program folder (chattr +i is refused here)"
fi

start_reader "$port" "$WORK/installed.log" || exit 1
(cd "$WORK" && wine 'C:\Program Files\Ostrel Terminal\ostrel-terminal.exe' --port COM5 >"$WORK/installed.out" 2>&1 &)
printf 'timeout 60\nwaitid 1003\nstatus connected\nset 1003 VER\nclick 1004\nexpect 1009 IMAGE\nclose\ngoneid 1003\n' \
    >"$WORK/installed.txt"
drive installed "$WORK/installed.txt" || fail "the installed window"
stop_reader
timeout 300 wine 'C:\Program Files\Ostrel Terminal\uninstall.exe' /S
wineserver -w
if [ -e "$installed" ]; then
    fail "the uninstaller left the program's folder: $(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')"
elif wine reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstaller left its Add/Remove Programs entry"
else
    echo "ok: installed, started from the installed path, uninstalled with its folder"
fi
rm -rf "$installed"

# For the current user alone: no administrator rights needed, under the user's own programs folder; the
# shortcut starts in the user's settings folder. A file of the user's own in the program's folder stays.
timeout 300 wine "$INSTALLER" /S /CurrentUser
wineserver -w
user_dir=$(find "$WINEPREFIX/drive_c/users" -path '*AppData/Local/Programs/Ostrel Terminal' -type d | head -1)
user_link=$(find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Ostrel Terminal.lnk' | head -1)
if [ -z "$user_dir" ] || [ ! -f "$user_dir/ostrel-terminal.exe" ]; then
    fail "the per-user install did not install into the user's programs folder"
else
    if [ -z "$user_link" ] || ! strings -el "$user_link" | grep -q 'AppData\\Roaming\\Ostrel Terminal$'; then
        fail "the per-user shortcut does not start in the user's settings folder: $(strings -el "$user_link" 2>/dev/null | tr '\n' ' ')"
    fi
    echo "user data" >"$user_dir/my-readers.xml"
    timeout 300 wine "$user_dir/uninstall.exe" /S
    wineserver -w
    left=$(cd "$user_dir" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" != "./my-readers.xml " ] && fail "the per-user uninstall left more or less than the user's file: $left" ||
        echo "ok: per-user install and uninstall (the user's file stays)"
fi

echo "Windows window stage: $(($(date +%s) - START_S)) s"
exit $status
