#!/usr/bin/env bash
# The bash completion of ostrel completes what the program takes: subcommands, the long options of
# every subcommand exactly as its --help lists them, option values, HEX files, and the name of a
# running virtual reader's port from `ostrel ports`. Checked once with bash-completion loaded (as an
# interactive shell has it) and once without it (the script's own fallback).
# Usage: scripts/check_completion.sh BIN_DIR COMPLETION_FILE
set -euo pipefail
shopt -s lastpipe # the checks at the end of a pipeline count their failures in this shell
source "$(dirname "$0")/help_text.sh"

[ $# -eq 2 ] || { echo "usage: $0 BIN_DIR COMPLETION_FILE" >&2; exit 2; }
BIN=$(cd "$1" && pwd)
COMPLETION=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -x "$BIN/ostrel" ] && [ -x "$BIN/ostrel-reader-sim" ] || { echo "no ostrel programs in $BIN" >&2; exit 2; }
[ -f "$COMPLETION" ] || { echo "no completion script at $COMPLETION" >&2; exit 2; }
BASH_COMPLETION=/usr/share/bash-completion/bash_completion

SCRATCH=$(mktemp -d)
SIM=""
cleanup() {
    [ -z "$SIM" ] || kill "$SIM" 2>/dev/null || true
    [ -z "$SIM" ] || wait "$SIM" 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

# A virtual reader of our own, in a runtime folder of our own, so the port list is known.
export XDG_RUNTIME_DIR=$SCRATCH/runtime XDG_CONFIG_HOME=$SCRATCH/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
PORT=ttyVRcomplete$$
"$BIN/ostrel-reader-sim" --name "$PORT" >"$SCRATCH/sim.out" 2>&1 &
SIM=$!
for _ in $(seq 50); do
    grep -q "Virtual reader on" "$SCRATCH/sim.out" && break
    sleep 0.1
done
grep -q "Virtual reader on $PORT" "$SCRATCH/sim.out" || {
    echo "the virtual reader did not start:" >&2
    cat "$SCRATCH/sim.out" >&2
    exit 1
}
mkdir "$SCRATCH/files" "$SCRATCH/files/images"
touch "$SCRATCH/files/reader_v2.hex" "$SCRATCH/files/notes.txt"

# The words bash offers for the command line $2 (cursor at its end), sorted, on one line, in a fresh
# shell that has bash-completion loaded ($1 = with) or not ($1 = without). The line is split as
# readline splits it: at blanks, and "=" a word of its own.
complete_line() { # with|without line
    local mode=$1 line=$2
    (
        cd "$SCRATCH/files"
        PATH=$BIN:$PATH bash --norc --noprofile -c '
            mode=$1 line=$2
            [ "$mode" = without ] || source "$3"
            source "$4"
            read -r -a COMP_WORDS <<<"${line//=/ = }"
            [[ $line != *" " ]] || COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE=$line
            COMP_POINT=${#line}
            _ostrel ostrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}" | sort -u | xargs' _ "$mode" "$line" "$BASH_COMPLETION" "$COMPLETION"
    )
}

failures=0
expect() { # mode line expected-words
    local got
    got=$(complete_line "$1" "$2")
    if [ "$got" != "$3" ]; then
        echo "FAIL ($1 bash-completion): '$2' completes to '$got', expected '$3'" >&2
        failures=$((failures + 1))
    fi
}

sorted() { tr ' ' '\n' | sed '/^$/d' | sort -u | xargs; }

modes=(without)
if [ -f "$BASH_COMPLETION" ]; then
    modes=(with without)
else
    echo "bash-completion is not installed: checking only the completion's own fallback" >&2
fi

for mode in "${modes[@]}"; do
    # Subcommands, at the top and below calibrate and db.
    expect "$mode" "ostrel " "$(ostrel_command_paths "$BIN/ostrel" | grep -v ' ' | sorted)"
    expect "$mode" "ostrel se" "send setup"
    expect "$mode" "ostrel --port $PORT calibrate " "compute read"
    expect "$mode" "ostrel db " "delete read"
    expect "$mode" "ostrel -v db re" "read"

    # Every subcommand offers exactly the long options its --help lists, and the global options stay
    # before the subcommand.
    while IFS= read -r path; do
        # shellcheck disable=SC2086 # the path is split into its words on purpose
        expected=$("$BIN/ostrel" $path --help | help_options | grep -- '^--' | sorted)
        expect "$mode" "ostrel --baud 9600 ${path:+$path }--" "$expected"
    done < <(ostrel_command_paths "$BIN/ostrel")

    # Values: the virtual reader's port from `ostrel ports`, the choices of --target, --type and the
    # baud rates, HEX files (and folders) for flash and hex-info.
    expect "$mode" "ostrel --port ${PORT:0:11}" "$PORT"
    # The processors and download rates as flash --help lists them from the code's one table.
    expect "$mode" "ostrel --port $PORT flash --target " "$("$BIN/ostrel" flash --help | help_choices --target | sorted)"
    expect "$mode" "ostrel --port $PORT flash --target STM32" "$("$BIN/ostrel" flash --help | help_choices --target | sorted)"
    expect "$mode" "ostrel flash --download-baud " "$("$BIN/ostrel" flash --help | help_choices --download-baud | sorted)"
    expect "$mode" "ostrel program-tag --type h" "hitag-s"
    expect "$mode" "ostrel flash --download-baud 11" "115200"
    expect "$mode" "ostrel --port $PORT send VER --quiet-ms " ""
done
# Files and "--option=value" are bash-completion's part (_filedir, the split of "=").
if [ -f "$BASH_COMPLETION" ]; then
    expect with "ostrel --port=${PORT:0:11}" "$PORT"
    expect with "ostrel flash " "images reader_v2.hex"
    expect with "ostrel hex-info --target STM32F401 r" "reader_v2.hex"
fi

[ "$failures" -eq 0 ] || { echo "check_completion: $failures failure(s)" >&2; exit 1; }
echo "completion of ostrel: subcommands, every subcommand's options, values and port $PORT"
