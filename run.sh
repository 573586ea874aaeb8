#!/usr/bin/env bash
# ./run.sh        install what is missing, build, start the virtual reader and the desktop program on it
#                 (without a display: a headless demonstration with the command-line front end)
# ./run.sh test   install what is missing, build, run the whole test suite (the Debian package's checks included)
# ./run.sh package  install what is missing, build and write the Debian packages (ostrel: the command line
#                   and the virtual reader; ostrel-terminal: the window) into build-package/
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libcli11-dev libgtest-dev libgmock-dev
          binutils fonts-dejavu-core clang-format xvfb xauth xdotool imagemagick
          openbox dpkg-dev lintian desktop-file-utils appstream man-db groff-base bash-completion devscripts
          g++-mingw-w64-x86-64-posix googletest wine wine64 ser2net
          libsqlite3-dev libpq-dev postgresql chromium nsis tmux cmark)

install_dependencies() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing build dependencies: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    # apt's own chatter goes to a log that is shown only when the installation fails.
    local log
    log=$(mktemp)
    if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
        --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "Installing the build dependencies failed (apt-get's output above)" >&2
        exit 1
    fi
    rm -f "$log"
    echo "Installed: ${missing[*]}"
}

build_dir() { # preset -> its build folder
    if [ "$1" = default ]; then echo build; else echo "build-$1"; fi
}

build() { # preset [targets...]
    local preset=$1
    shift
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --preset "$preset" >/dev/null
    cmake --build "$(build_dir "$preset")" -j "$JOBS" "${targets[@]}"
}

# A build that runs at the lowest priority behind the stages that mostly wait (the tests wait on the
# virtual reader, on lines and on windows far more than they compute): the tests keep the CPU they need
# and the build takes what they leave, so its minutes mostly vanish from the run. Its output is kept in
# a log shown only when it fails; the stage that needs it waits for it and counts the wait.
declare -A BACKGROUND_PIDS=()
background_log() { echo "$ROOT/$(build_dir "$1").background.log"; }
start_background_build() { # preset [targets...]
    (renice -n 19 -p "$BASHPID" >/dev/null && build "$@") >"$(background_log "$1")" 2>&1 &
    BACKGROUND_PIDS[$1]=$!
}
wait_background_build() { # preset: 0 when it built (or was never started)
    local pid=${BACKGROUND_PIDS[$1]:-}
    [ -n "$pid" ] || return 0
    unset "BACKGROUND_PIDS[$1]"
    if ! wait "$pid"; then
        echo "The $1 build (run in the background) failed:" >&2
        cat "$(background_log "$1")" >&2
        return 1
    fi
}

# The Qt tests once more on an X11 server (Xvfb), where focus, activation and window sizes behave as on
# a desktop rather than as on the offscreen platform. This pass also runs the end-to-end test of the
# real program (xdotool types and clicks; ImageMagick's import keeps build/screenshots/end_to_end_x11.png).
# Skipped, with the reason, where there is no GUI build or Xvfb cannot start; a failing test fails the
# run.
XVFB_SCREEN="-screen 0 1920x1200x24"
run_x11_tests() { # build folder
    local tests="$1/bin/test_gui"
    echo "== Qt tests on X11 (Xvfb) =="
    if [ ! -x "$tests" ]; then
        echo "SKIPPED: $tests was not built (no GUI in this build)"
        return 0
    fi
    if ! command -v xvfb-run >/dev/null 2>&1; then
        echo "SKIPPED: xvfb-run is not installed (Debian package xvfb)"
        return 0
    fi
    if ! xvfb-run -a -s "$XVFB_SCREEN" true >/dev/null 2>&1; then
        echo "SKIPPED: Xvfb cannot start on this machine"
        return 0
    fi
    local status=0
    local out failed
    out=$(mktemp)
    if ! xvfb-run -a -s "$XVFB_SCREEN" env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$tests" 2>&1 | tee "$out"; then
        # As with ctest: the failed tests once more alone, named in the summary either way.
        failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$out" | sort -u | tr '\n' ':')
        if [ -n "$failed" ] && xvfb-run -a -s "$XVFB_SCREEN" env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
            "$tests" --gtest_filter="${failed%:}"; then
            TEST_NOTES+=("        flaky on X11 (failed among the others, passed alone): ${failed%:}")
        else
            TEST_NOTES+=("        failed on X11: ${failed%:}")
            status=1
        fi
    fi
    rm -f "$out"
    # The contrast of every dialog once more at a scale of 2, as on a high-density laptop screen (its
    # table is printed only when a text fails).
    local attempt
    for attempt in 1 2; do
        if xvfb-run -a -s "$XVFB_SCREEN" env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \
            "$tests" --gtest_filter='*ReadableDialogs*' >"$out" 2>&1; then
            [ $attempt = 1 ] || TEST_NOTES+=("        flaky on X11 at a scale of 2 (passed the second time): ReadableDialogs")
            break
        fi
        cat "$out"
        if [ $attempt = 2 ]; then
            TEST_NOTES+=("        failed on X11 at a scale of 2: ReadableDialogs")
            status=1
        fi
    done
    rm -f "$out"
    # The real program with a window manager, at 1366x768 and at a scale factor of 2 (pictures in
    # build/screenshots/wm_*.png).
    scripts/x11_window_check.sh "$1" || status=1
    # The technician's scenario on the Qt window (pictures and shots.tsv in build/scenario/qt for the
    # guide; the Windows stage compares its traffic and console with the Win32 window's).
    scripts/run_scenario.sh qt "$1" || status=1
    return $status
}

# Each stage's name, result and duration, printed again at the end: a failure early in a long run is
# then in the last lines a CI log shows, and so is where the time went.
STAGE_RESULTS=()
RUN_STARTED=$SECONDS
duration() { # seconds -> "12m 05s"
    printf '%3dm %02ds' $(($1 / 60)) $(($1 % 60))
}
stage() { # name, then the command
    local name=$1 started=$SECONDS result=ok
    shift
    "$@" || result=FAILED
    STAGE_RESULTS+=("$(printf '%-7s %s  %s' "$result" "$(duration $((SECONDS - started)))" "$name")")
    [ "$result" = ok ]
}

# A ctest run in a build folder, with the failed tests run once more, alone: a test that fails under
# the load of the others and passes alone is named in the summary as flaky (the run stays green), a test
# that fails twice fails the stage and is named there too. The CI log keeps only its tail, so the names
# must reach the summary.
TEST_NOTES=()
run_ctest() { # build folder, then ctest's arguments
    local dir=$1
    shift
    (cd "$dir" && ctest --output-on-failure "$@") && return 0
    local failed="$dir/Testing/Temporary/LastTestsFailed.log"
    [ -s "$failed" ] || return 1 # ctest itself failed: nothing to run again
    local first
    first=$(cut -d: -f2- "$failed" | tr '\n' ' ')
    echo "== $dir: failed, run once more alone: $first =="
    if (cd "$dir" && ctest --output-on-failure "$@" --rerun-failed -j 1); then
        TEST_NOTES+=("        flaky in $dir (failed under load, passed alone): $first")
        return 0
    fi
    TEST_NOTES+=("        failed in $dir: $(cut -d: -f2- "$failed" | tr '\n' ' ')")
    return 1
}

# The tests mostly wait on lines, processes and the virtual reader rather than compute (a tenth of their
# wall time is CPU), so the plain suite runs more of them at once than there are cores; the sanitizer
# suites, which multiply the CPU a test takes, run one per core.
TEST_JOBS=$((JOBS * 2))

xvfb_usable() {
    command -v xvfb-run >/dev/null 2>&1 && xvfb-run -a -s "$XVFB_SCREEN" true >/dev/null 2>&1
}

# The Qt tests run on the offscreen platform here only when they cannot run on X11 in the next stage:
# there they run whole, where focus, activation and window sizes behave as on a desktop.
plain_suite() {
    build default || return 1 # built already by its own stage; here only a check that nothing is left
    local skip=()
    if [ -x build/bin/test_gui ] && xvfb_usable; then
        echo "(the Qt tests run in the X11 stage)"
        skip=(-LE '^gui$')
    fi
    QT_QPA_PLATFORM=offscreen run_ctest build -j "$TEST_JOBS" --timeout 300 "${skip[@]}"
}

windows_suite() {
    wait_background_build windows || return 1
    scripts/check_windows.sh build build-windows
}

first_run_with_display() {
    if command -v xvfb-run >/dev/null 2>&1 && xvfb-run -a -s "$XVFB_SCREEN" true >/dev/null 2>&1; then
        xvfb-run -a -s "$XVFB_SCREEN" env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            scripts/check_first_run.sh display
    else
        echo "FAIL: Xvfb cannot start, so ./run.sh with a display is unchecked" >&2
        return 1
    fi
}

asan_suite() {
    echo "== AddressSanitizer + UBSan =="
    build asan || return 1
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$ROOT/tests/lsan.supp" \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 QT_QPA_PLATFORM=offscreen \
        run_ctest build-asan -j "$JOBS" --timeout 600
}

# The modules whose tests run threads against each other (the receive thread, the download worker, the
# virtual reader, the programs' signal handling); only their tests are built and run under ThreadSanitizer.
TSAN_MODULES=(platform netport serial reader update sim cli reliability)
TSAN_TARGETS=(ostrel ostrel-reader-sim test_platform_fallbacks "${TSAN_MODULES[@]/#/test_}")

tsan_suite() {
    echo "== ThreadSanitizer =="
    local labels
    labels=$(IFS='|'; echo "${TSAN_MODULES[*]}")
    wait_background_build tsan || return 1
    build tsan "${TSAN_TARGETS[@]}" || return 1
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_ctest build-tsan -j "$JOBS" --timeout 600 -L "$labels"
}

# The format check (with its self-test), then the suite three times: a plain build with the GUI (and,
# after the window stages, the technician's guide built from their pictures and the Debian package
# made with it and checked: scripts/guide_stage.sh, scripts/check_package.sh); the whole suite again under
# AddressSanitizer and UBSan; the threaded modules under ThreadSanitizer. Between them the Windows build
# (MinGW-w64) runs its tests under Wine and its ostrel.exe against the virtual reader, compared with the
# Linux ostrel (scripts/check_windows.sh). Any failure fails the run; a summary of the stages ends it.
run_tests() {
    local status=0
    echo "== Format =="
    stage "format self-test" scripts/check_format.sh --self-test || status=1
    stage "format" scripts/check_format.sh || status=1

    local windows=0
    if [ "${OSTREL_SKIP_WINDOWS:-0}" != 1 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 &&
        command -v wine >/dev/null 2>&1; then
        windows=1
    fi

    stage "build" build default || status=1
    # The Windows cross build runs behind the stages that wait, up to the Windows stage.
    [ $windows = 0 ] || start_background_build windows
    stage "plain suite (offscreen)" plain_suite || status=1
    stage "Qt tests on X11 and the window check" run_x11_tests build || status=1

    # The README's first command, as a newcomer runs it: headless (the demonstration) and on an X
    # server with a window manager (the window on the virtual reader, closed by SIGTERM).
    stage "first run, headless" scripts/check_first_run.sh headless || status=1
    stage "first run, with a display" first_run_with_display || status=1

    # The ThreadSanitizer build runs behind the Windows stages and the AddressSanitizer tests.
    [ "${OSTREL_SKIP_SANITIZERS:-0}" = 1 ] || start_background_build tsan "${TSAN_TARGETS[@]}"

    if [ "${OSTREL_SKIP_WINDOWS:-0}" != 1 ]; then
        stage "Windows build under Wine" windows_suite || status=1
        stage "Windows window and installer under Wine" scripts/check_windows_window.sh build build-windows ||
            status=1
    fi

    # The technician's guide from the pictures the window stages took (build/scenario), with its
    # check and two pages photographed in Chromium; then the Debian packages, which ship it.
    stage "technician's guide" scripts/guide_stage.sh build || status=1
    stage "Debian packages" scripts/check_package.sh || status=1

    if [ "${OSTREL_SKIP_SANITIZERS:-0}" != 1 ]; then
        stage "AddressSanitizer + UBSan" asan_suite || status=1
        stage "ThreadSanitizer" tsan_suite || status=1
    fi

    echo "== Summary =="
    printf '%s\n' "${STAGE_RESULTS[@]}"
    [ ${#TEST_NOTES[@]} -eq 0 ] || printf '%s\n' "${TEST_NOTES[@]}"
    printf '%-7s %s  %s\n' total "$(duration $((SECONDS - RUN_STARTED)))" "the whole run"
    return $status
}

# With a display: the virtual reader and the desktop program on it. Without one: the demonstration.
run_main() {
    build default || return 1
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        exec "$ROOT/scripts/demo.sh"
    fi
    local port=ttyVR0 sim out
    out=$(mktemp)
    "$ROOT/build/bin/ostrel-reader-sim" --name "$port" >"$out" 2>&1 &
    sim=$!
    # Expanded now: the trap runs after this function's locals are gone.
    trap "kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -f '$out'" EXIT
    # The window opens the port once the virtual reader has registered it.
    for _ in $(seq 200); do
        grep -q "Virtual reader on" "$out" && break
        kill -0 "$sim" 2>/dev/null || { cat "$out" >&2; exit 1; }
        sleep 0.05
    done
    cat "$out"
    "$ROOT/build/bin/ostrel-terminal" --port "$port"
}

# The Windows window (MinGW-w64 build) under Wine on a virtual reader, for a developer on Linux: the
# reader's pseudo-terminal is COM5 in a Wine prefix of the build's own.
run_windows() {
    if [ -z "${DISPLAY:-}" ]; then
        echo "./run.sh windows needs a display (DISPLAY); scripts/check_windows_window.sh runs it on Xvfb" >&2
        return 1
    fi
    build default || return 1
    cmake --preset windows >/dev/null && cmake --build build-windows -j "$JOBS" || return 1
    export WINEPREFIX="$ROOT/build-windows/wineprefix-run" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -d "$WINEPREFIX" ] || wine wineboot --init >/dev/null 2>&1
    local port=ttyVRwin sim out
    out=$(mktemp)
    "$ROOT/build/bin/ostrel-reader-sim" --name "$port" >"$out" 2>&1 &
    sim=$!
    trap "kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -f '$out'; wineserver -k 2>/dev/null" EXIT
    for _ in $(seq 200); do
        grep -q "Virtual reader on" "$out" && break
        kill -0 "$sim" 2>/dev/null || { cat "$out" >&2; exit 1; }
        sleep 0.05
    done
    cat "$out"
    local pts
    pts=$(grep -o '/dev/pts/[0-9]*' "$out" | head -1)
    ln -sfn "$pts" "$WINEPREFIX/dosdevices/com5"
    echo "The virtual reader is COM5 under Wine."
    wine "$ROOT/build-windows/bin/ostrel-terminal.exe" --port COM5
}

install_dependencies
case "${1:-}" in
    test) run_tests ;;
    package) scripts/build_package.sh ;;
    windows) run_windows ;;
    "") run_main ;;
    *) echo "usage: ./run.sh [test|package|windows]" >&2; exit 2 ;;
esac
