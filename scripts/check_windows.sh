#!/usr/bin/env bash
# scripts/check_windows.sh LINUX_BUILD WINDOWS_BUILD
# The Windows build, cross-compiled with MinGW-w64 (preset "windows") and tried under Wine:
#  1. the Windows test programs (the suites that need no pseudo-terminal or virtual reader);
#  2. ostrel.exe against the Linux virtual reader through COM5, a link in Wine's dosdevices folder to
#     the reader's pseudo-terminal, and the Linux ostrel against a reader of its own: ports, send VER,
#     setup, db read --xml and a 64 KiB flash. Each pair must end with the same exit status, and the
#     two readers' logs of what crossed the line must be the same, line for line (times aside);
#     db read's output must be the same too.
# Prints SKIPPED with the reason, and succeeds, where the cross compiler or Wine is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LINUX_BUILD="$ROOT/${1:-build}"
WINDOWS_BUILD="$ROOT/${2:-build-windows}"
JOBS=$(nproc 2>/dev/null || echo 2)

# How long the virtual reader may take to register its port, and Wine to start a program.
PORT_WAIT_S=10
WINE_RUN_LIMIT_S=300

echo "== Windows (MinGW-w64 cross build, run under Wine) =="
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    echo "SKIPPED: no MinGW-w64 cross compiler (Debian package g++-mingw-w64-x86-64-posix)"
    exit 0
fi
if ! command -v wine >/dev/null 2>&1; then
    echo "SKIPPED: Wine is not installed (Debian packages wine, wine64)"
    exit 0
fi

status=0
fail() {
    echo "FAILED: $*"
    status=1
}

cmake --preset windows >/dev/null || exit 1
cmake --build "$WINDOWS_BUILD" -j "$JOBS" || exit 1

# A prefix of our own, made afresh, so that no earlier run's registry or links count.
export WINEPREFIX="$WINDOWS_BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
if ! timeout "$WINE_RUN_LIMIT_S" wine wineboot --init >/dev/null 2>&1; then
    echo "FAILED: wineboot could not make a Wine prefix"
    exit 1
fi


echo "-- the test programs under Wine"
(cd "$WINDOWS_BUILD" && ctest --output-on-failure --timeout "$WINE_RUN_LIMIT_S") || status=1

echo "-- ostrel.exe and the Linux ostrel against the virtual reader"
SIM="$LINUX_BUILD/bin/ostrel-reader-sim"
OSTREL="$LINUX_BUILD/bin/ostrel"
OSTREL_EXE="$WINDOWS_BUILD/bin/ostrel.exe"
for program in "$SIM" "$OSTREL" "$OSTREL_EXE"; do
    [ -x "$program" ] || { echo "FAILED: $program was not built"; exit 1; }
done
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "${XDG_RUNTIME_DIR:0:1}" = / ]; then
    PORT_DIR="$XDG_RUNTIME_DIR/ostrel-terminal/ports"
else
    PORT_DIR="/tmp/ostrel-terminal-$(id -u)/ports"
fi

WORK=$(mktemp -d)
SIM_PID=""
SER2NET_PID=""
cleanup() {
    wineserver -k >/dev/null 2>&1
    [ -n "$SER2NET_PID" ] && kill "$SER2NET_PID" 2>/dev/null && wait "$SER2NET_PID" 2>/dev/null
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

# The reader's settings for setup, and a 64 KiB firmware image at the application's start address.
printf '[settings]\r\nton=99\r\ntor=07\r\nvmc=0\r\nbluetooth=0\r\n' >"$WORK/setup.ini"
yes "Ostrel firmware test image 0123456789" | head -c 65536 >"$WORK/image.bin"
objcopy -I binary -O ihex --change-addresses 0x08010000 "$WORK/image.bin" "$WORK/image.hex"
head -c 16384 "$WORK/image.bin" >"$WORK/image16k.bin"
objcopy -I binary -O ihex --change-addresses 0x08010000 "$WORK/image16k.bin" "$WORK/image16k.hex"

# ser2net with an RFC 2217 accepter on a free loopback port in front of a pseudo-terminal; sets
# SER2NET_PORT. A port is free when /proc/net/tcp shows nothing listening on it.
start_ser2net() { # pts
    SER2NET_PORT=$((40000 + $$ % 20000))
    while grep -qi ":$(printf '%04X' "$SER2NET_PORT") " /proc/net/tcp 2>/dev/null; do
        SER2NET_PORT=$((SER2NET_PORT + 1))
    done
    printf 'connection: &reader\n  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1,%s\n  connector: serialdev,%s,19200n81,local\n  options:\n    chardelay: false\n' \
        "$SER2NET_PORT" "$1" >"$WORK/ser2net.yaml"
    ser2net -n -u -c "$WORK/ser2net.yaml" -P "$WORK/ser2net.pid" >"$WORK/ser2net.out" 2>&1 &
    SER2NET_PID=$!
    local waited=0
    until grep -qi "0100007F:$(printf '%04X' "$SER2NET_PORT") 00000000:0000 0A" /proc/net/tcp; do
        sleep 0.1
        waited=$((waited + 1))
        [ $waited -lt 100 ] || { fail "ser2net did not listen: $(cat "$WORK/ser2net.out")"; return 1; }
    done
}

stop_ser2net() {
    kill "$SER2NET_PID" 2>/dev/null
    wait "$SER2NET_PID" 2>/dev/null
    SER2NET_PID=""
}

start_reader() { # name log
    "$SIM" --name "$1" --erase-scale 0 --log "$2" >"$2.out" 2>&1 &
    SIM_PID=$!
    local waited=0
    until [ -L "$PORT_DIR/$1" ]; do
        sleep 0.1
        waited=$((waited + 1))
        if [ $waited -gt $((PORT_WAIT_S * 10)) ]; then
            echo "FAILED: the virtual reader did not register $1"
            return 1
        fi
    done
}

stop_reader() {
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=""
}

# What crossed the line, without the times and the reader's own start line (its port differs).
traffic() { # log
    grep -v ' -- virtual reader ' "$1" | sed -E 's/^[0-9-]+ [0-9:.]+ //'
}

# Runs a Windows program under Wine for at most WINE_RUN_LIMIT_S seconds; exit status 124 when it had
# to be stopped. A program still running then has every thread's stack written to hang_log first, so
# that a hang that happens once in many runs can be understood from the log of that one run.
wine_limited() { # hang_log, then the command
    local hang_log=$1
    shift
    "$@" &
    local pid=$! waited=0
    while kill -0 "$pid" 2>/dev/null; do
        if [ $waited -ge $((WINE_RUN_LIMIT_S * 10)) ]; then
            local winpid
            winpid=$(winedbg --command "info proc" 2>/dev/null | awk '/ostrel.exe/ {gsub("=", "", $1); print $1; exit}')
            if [ -n "$winpid" ]; then
                printf 'bt all\ndetach\nquit\n' | timeout 120 winedbg "0x$winpid" >"$hang_log" 2>&1
            fi
            kill "$pid" 2>/dev/null
            wineserver -k >/dev/null 2>&1
            wait "$pid" 2>/dev/null
            return 124
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    wait "$pid"
}

# The stacks of the ostrel.exe threads in a winedbg "bt all" log (which holds every Wine process), with
# the program's own frames named from its debugging information (winedbg cannot read it).
ostrel_stacks() { # log, program
    local line address
    awk '/^Backtracing for thread/ { keep = /ostrel\.exe/ } keep' "$1" | while IFS= read -r line; do
        address=$(sed -nE 's/^ *=?>?[0-9]+ (0x[0-9a-f]+) in ostrel .*/\1/p' <<<"$line")
        if [ -n "$address" ]; then
            echo "$line  $(x86_64-w64-mingw32-addr2line -e "$2" -f -C -p "$address" 2>/dev/null | head -1)"
        else
            echo "$line"
        fi
    done
}

run_pair() { # name, then ostrel's arguments after --port
    local name=$1
    shift
    local linux="$WORK/$name.linux" windows="$WORK/$name.windows" port="ttyOstrelWine$$"

    start_reader "$port" "$linux.log" || { status=1; return; }
    (cd "$WORK" && timeout "$WINE_RUN_LIMIT_S" "$OSTREL" --port "$port" "$@" >"$linux.stdout" 2>"$linux.stderr")
    local linuxStatus=$?
    stop_reader
    [ -f "$WORK/$name.xml" ] && mv "$WORK/$name.xml" "$linux.xml"

    start_reader "$port" "$windows.log" || { status=1; return; }
    local windowsPort=COM5
    if [ "${VIA_SER2NET:-0}" = 1 ]; then
        # ostrel.exe reaches the reader across loopback: Winsock and the telnet COM port option.
        start_ser2net "$(readlink "$PORT_DIR/$port")" || { stop_reader; status=1; return; }
        windowsPort="rfc2217://127.0.0.1:$SER2NET_PORT"
    else
        ln -sfn "$(readlink "$PORT_DIR/$port")" "$WINEPREFIX/dosdevices/com5"
    fi
    (cd "$WORK" && wine_limited "$windows.hang" wine "$OSTREL_EXE" --port "$windowsPort" "$@" >"$windows.stdout" 2>"$windows.stderr")
    local windowsStatus=$?
    [ "${VIA_SER2NET:-0}" = 1 ] && stop_ser2net
    if [ $windowsStatus -eq 124 ]; then
        fail "$name: ostrel.exe did not end within $WINE_RUN_LIMIT_S s; its threads then:"
        sed 's/^/  stdout: /' "$windows.stdout" | tail -5
        sed 's/^/  stderr: /' "$windows.stderr" | tail -5
        ostrel_stacks "$windows.hang" "$OSTREL_EXE" | head -120
        stop_reader
        return
    fi
    stop_reader
    [ -f "$WORK/$name.xml" ] && mv "$WORK/$name.xml" "$windows.xml"

    if [ $linuxStatus -ne $windowsStatus ]; then
        fail "$name: ostrel ended with $linuxStatus on Linux, ostrel.exe with $windowsStatus under Wine"
        sed 's/^/  windows stderr: /' "$windows.stderr" | head -20
        return
    fi
    if ! diff <(traffic "$linux.log") <(traffic "$windows.log") >"$WORK/$name.diff"; then
        fail "$name: the reader saw other traffic from ostrel.exe than from ostrel"
        head -40 "$WORK/$name.diff"
        return
    fi
    echo "ok: $name (exit $linuxStatus both; $(traffic "$linux.log" | wc -l) lines of traffic, the same)"
}

# The serial port's own tests need a reader behind a COM port (OSTREL_TEST_COM_PORT).
port="ttyOstrelWine$$"
if start_reader "$port" "$WORK/com-port-tests.log"; then
    ln -sfn "$(readlink "$PORT_DIR/$port")" "$WINEPREFIX/dosdevices/com5"
    if OSTREL_TEST_COM_PORT='\\.\COM5' WINEDEBUG=-all timeout "$WINE_RUN_LIMIT_S" \
        wine "$WINDOWS_BUILD/bin/test_platform.exe" --gtest_filter='*ComPort*' --gtest_color=no \
        >"$WORK/com-port-tests.out" 2>&1; then
        echo "ok: serial port tests on COM5 ($(grep -c '^\[       OK \]' "$WORK/com-port-tests.out") passed)"
    else
        fail "serial port tests on COM5"
        tail -30 "$WORK/com-port-tests.out"
    fi
    stop_reader
else
    status=1
fi

run_pair send-ver send VER
run_pair setup setup --settings setup.ini
run_pair db-read db read --xml db-read.xml
if ! diff <(tr -d '\r' <"$WORK/db-read.linux.stdout") <(tr -d '\r' <"$WORK/db-read.windows.stdout") >/dev/null; then
    fail "db-read: ostrel.exe listed the database otherwise than ostrel"
elif ! cmp -s "$WORK/db-read.linux.xml" "$WORK/db-read.windows.xml"; then
    fail "db-read: ostrel.exe wrote another XML Spreadsheet file than ostrel"
else
    echo "ok: db-read listing and XML Spreadsheet file ($(wc -c <"$WORK/db-read.linux.xml") bytes) the same"
fi
run_pair flash-64k flash image.hex
if command -v ser2net >/dev/null 2>&1 || [ -x /usr/sbin/ser2net ]; then
    PATH="$PATH:/usr/sbin"
    VIA_SER2NET=1 run_pair rfc2217-send-ver send VER
    VIA_SER2NET=1 run_pair rfc2217-flash-16k flash image16k.hex
else
    echo "SKIPPED: ostrel.exe through ser2net (ser2net is not installed)"
fi

# ports: Wine's serial device map holds the ports Wine's device manager set up when its server started:
# the /dev/ttyS* it found and those named under HKLM\Software\Wine\Ports. The reader's pseudo-terminal
# is entered there as COM5 and the server started afresh, so that ostrel.exe lists COM5 as the Linux
# ostrel lists the reader's port.
port="ttyOstrelWine$$"
if start_reader "$port" "$WORK/ports.log"; then
    wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$(readlink "$PORT_DIR/$port")" /f >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    linuxPorts=$("$OSTREL" ports 2>&1)
    windowsPorts=$(timeout "$WINE_RUN_LIMIT_S" wine "$OSTREL_EXE" ports 2>&1 | tr -d '\r')
    stop_reader
    if ! grep -qx "$port" <<<"$linuxPorts"; then
        fail "ports: the Linux ostrel did not list $port: $linuxPorts"
    elif ! grep -qx COM5 <<<"$windowsPorts"; then
        fail "ports: ostrel.exe did not list COM5: $windowsPorts"
    else
        echo "ok: ports (ostrel lists $port; ostrel.exe lists $(tr '\n' ' ' <<<"$windowsPorts"))"
    fi
else
    status=1
fi

exit $status
