#!/usr/bin/env bash
# Builds the benchmarks optimised and runs each once; prints one table, a row per measurement, each with
# its target. Benchmarks print figures; nothing here is part of `./run.sh test`.
#   bench/run.sh                 all rows
#   bench/run.sh idle flood      only the named rows: setup update idle overshoot flood window tio monitor hex
#                                station store
# OSTREL_BENCH_BUILD=DIR runs the benchmarks of an existing optimised build instead of building
# build-bench (Release).
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)
BUILD=${OSTREL_BENCH_BUILD:-build-bench}
TARGETS=(bench_setup_bench bench_update_bench bench_idle_cpu bench_pause_overshoot bench_line_flood
         bench_hex_parse bench_window_bench bench_station_bench bench_store_bench ostrel ostrel-reader-sim)
if [ -z "${OSTREL_BENCH_BUILD:-}" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_GUI=ON -DOSTREL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}" >/dev/null || exit 1
BIN=$BUILD/bin

ROWS=("$@")
[ ${#ROWS[@]} -eq 0 ] && ROWS=(setup update idle overshoot flood window tio monitor hex station store)

# One table line per line a benchmark prints with its name in front.
row() { # row-name what command...
    local name=$1 what=$2
    shift 2
    local out
    out=$("$@" 2>/dev/null | grep -E '^[a-z_]+: ' | sed -E 's/^[a-z_]+: //')
    [ -n "$out" ] || out="no result"
    while IFS= read -r line; do
        echo "| $name | $what | $line |"
    done <<<"$out"
}

echo "| row | measured | result |"
echo "|---|---|---|"
for r in "${ROWS[@]}"; do
    case $r in
    setup)
        row setup "longest setup (28 commands) at 19200 baud / (both directions' line time + the reader's reply delays), median of 5 (target <= 1.10)" \
            "$BIN/bench_setup_bench" 5 ;;
    update)
        for size in 64 448; do
            for mode in text binary; do
                row update "$size KiB, $mode write mode, 115200 baud / (both directions' line time + prescribed pauses + the reader's erase and start times) (target <= 1.05)" \
                    "$BIN/bench_update_bench" "$size" "$mode"
            done
        done
        row update "64 KiB, text write mode, 115200 baud, through ser2net with RFC 2217 on loopback / the same over the local port (target <= 1.10)" \
            "$BIN/bench_update_bench" 64 text rfc2217
        row update "64 KiB, text write mode, 115200 baud, RFC 2217 behind a proxy adding 10 ms each way / (line time + pauses + the reader's times + one round trip per pass) (target <= 1.10)" \
            "$BIN/bench_update_bench" 64 text rfc2217 10 ;;
    idle)
        row idle "open idle connection for 10 s: receive thread wake-ups from /proc, process CPU (targets <= 1/s, < 0.05 %)" \
            "$BIN/bench_idle_cpu" 10 ;;
    overshoot)
        row overshoot "overshoot of the 5 ms and 2 ms pauses, before (relative sleep, default slack) and now (absolute deadline, fine slack)" \
            "$BIN/bench_pause_overshoot" ;;
    flood)
        row flood "40-byte lines at 921600 baud for 10 s (target 0 lost)" "$BIN/bench_line_flood" ostrel 10
        row flood "40-byte lines at 921600 baud for 10 s (target 0 lost)" "$BIN/bench_window_bench" flood 10 ;;
    window)
        row window "window offscreen, 1000 tag reads/s for 10 s (targets < 15 % of a core, < 50 ms)" \
            "$BIN/bench_window_bench" reads 10
        row window "the same with the console's wall-clock stamps and hex view on (same targets)" \
            "$BIN/bench_window_bench" reads 10 tools ;;
    tio)
        row tio "window (stamps + hex view) beside tio --timestamp, 1000 tag reads/s each, same 10 s (target window / tio <= 1.5)" \
            bench/window_vs_tio.sh "$BUILD" 10 ;;
    monitor)
        row monitor "ostrel monitor on a terminal, 1000 tag reads/s for 10 s, beside tio --timestamp on the same virtual port (target < 5 % of a core)" \
            bench/monitor_cpu.sh "$BUILD" 10 ;;
    hex)
        row hex "HEX parse of a 1 MiB file, throughput against objcopy -I ihex -O binary (target >= 1.5)" \
            "$BIN/bench_hex_parse" ;;
    station)
        row station "station wall time for 8 readers (flash 64 KiB + setup + check, 115200 baud) / for 1 (target <= 1.25), and CPU per reader" \
            "$BIN/bench_station_bench" ;;
    store)
        row store "16 stations x 1000 records into PostgreSQL: records/s, added wall time per reader (target < 20 ms)" \
            "$BIN/bench_store_bench" write 16 1000
        row store "ostrel report over 1 000 000 records in SQLite and in PostgreSQL (target < 1 s each)" \
            "$BIN/bench_store_bench" report 1000000 ;;
    *)
        echo "unknown row: $r (setup update idle overshoot flood window tio monitor hex station store)" >&2
        exit 2 ;;
    esac
done
