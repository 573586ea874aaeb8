#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   fuzz/run.sh [seconds-per-target]      (default 60)
# Prints one summary row per target: executions, time, findings. A finding is saved under
# fuzz/out/<target>/ and must become a regression test before it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
TARGETS=(hex_image download_bytes received_bytes ini_file settings_load database_lines recipe uevent telnet_bytes
         record_line)

if ! command -v clang++ >/dev/null; then
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq clang libclang-rt-dev
fi

FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g -O1"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
      -DOSTREL_FUZZ=ON -DOSTREL_BUILD_GUI=OFF -DOSTREL_BUILD_TESTS=OFF -DOSTREL_WERROR=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${TARGETS[@]/#/fuzz_}" >/dev/null

printf '%-16s %12s %8s %9s\n' target executions seconds findings
total_findings=0
for t in "${TARGETS[@]}"; do
    out=fuzz/out/$t; work=fuzz/corpus-work/$t
    mkdir -p "$out" "$work"
    [ -d "fuzz/corpus/$t" ] && cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
    log=$(mktemp)
    start=$(date +%s)
    build-fuzz/bin/fuzz_$t "$work" -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 -timeout=10 \
        -artifact_prefix="$out/" -print_final_stats=1 >"$log" 2>&1 || true
    took=$(( $(date +%s) - start ))
    execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
    findings=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    total_findings=$((total_findings + findings))
    printf '%-16s %12s %8s %9s\n' "$t" "${execs:-?}" "$took" "$findings"
    rm -f "$log"
done
echo "findings: $total_findings (saved under fuzz/out/)"
