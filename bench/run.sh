#!/usr/bin/env bash
# Builds the benchmarks optimised and runs each once; prints one table, a row per ratio.
#   bench/run.sh            all rows
#   bench/run.sh idle flood only the named rows (setup, update, idle, flood, hex, station)
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_GUI=OFF -DOSTREL_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$JOBS" --target bench_setup_bench bench_update_bench bench_idle_cpu \
      bench_line_flood bench_hex_parse bench_station_bench ostrel ostrel-reader-sim >/dev/null || exit 1

declare -A BENCH=([setup]=setup_bench [update]=update_bench [idle]=idle_cpu [flood]=line_flood [hex]=hex_parse [station]=station_bench)
declare -A WHAT=(
    [setup]="full setup (32 steps) at 19200 baud / its line-time floor (target <= 1.2)"
    [update]="64 KiB update at 115200 baud / its protocol floor (target <= 1.10)"
    [idle]="CPU of an open idle connection, median of 3 rounds of 10 s, share of one core (target < 1 %), and its ratio to a bare 10 ms poll tick"
    [flood]="40-byte lines at 115200 baud for 10 s, share lost (target 0)"
    [hex]="HEX parse throughput / objcopy -I ihex -O binary, 1 MiB file (target >= 1)"
    [station]="station wall time for 8 readers (flash 64 KiB + setup + check, 115200 baud) / for 1 (target <= 1.25), and CPU per reader")
ROWS=("$@")
[ ${#ROWS[@]} -eq 0 ] && ROWS=(setup update idle flood hex station)

echo "| benchmark | measured | result |"
echo "|---|---|---|"
for row in "${ROWS[@]}"; do
    name=${BENCH[$row]}
    out=$(build-bench/bin/bench_"$name" 2>/dev/null)
    # The row's line: the first one of the benchmark's that states a ratio, else its last one.
    result=$(printf '%s\n' "$out" | grep "^$name:" | grep -m1 'ratio' || printf '%s\n' "$out" | grep "^$name:" | tail -1)
    result=${result#"$name: "}
    echo "| $row | ${WHAT[$row]} | ${result:-no result} |"
done
