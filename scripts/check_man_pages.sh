#!/usr/bin/env bash
# The manual pages render without warnings and stay true to the programs: every option that a
# program's --help lists (for ostrel: of every subcommand too) and every ostrel subcommand appears in
# its page. Usage: scripts/check_man_pages.sh BIN_DIR MAN_DIR (the folder with the *.1 or *.1.gz pages).
set -euo pipefail
shopt -s lastpipe # the checks at the end of a pipeline count their failures in this shell
source "$(dirname "$0")/help_text.sh"

[ $# -eq 2 ] || { echo "usage: $0 BIN_DIR MAN_DIR" >&2; exit 2; }
BIN=$1
MAN=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

WARNINGS=$(mktemp)
trap 'rm -f "$WARNINGS"' EXIT

# The page rendered as plain ASCII on one long line per paragraph, so no option is hyphenated;
# groff's warnings go to $WARNINGS.
render() { # program -> text on stdout
    local page
    page=$(ls "$MAN/$1.1.gz" "$MAN/$1.1" 2>/dev/null | head -1)
    [ -n "$page" ] || return 1
    LC_ALL=C MANWIDTH=1000 man --warnings -l "$page" 2>"$WARNINGS" | sed 's/.\x08//g'
}

# Each word of stdin must appear in the text $2 as a whole word (options: not as part of a longer one).
# An empty list fails: every program lists at least --help, so the help text was not understood.
expect_words() { # program page-text < words
    local word count=0
    while read -r word; do
        count=$((count + 1))
        [ -n "$word" ] || continue
        grep -qE -- "(^|[^A-Za-z0-9-])${word}([^A-Za-z0-9-]|$)" <<<"$2" ||
            fail "$1: '$word' is listed by --help but not in its manual page"
    done
    [ "$count" -gt 0 ] || fail "$1: no option read from its --help"
}

for program in ostrel ostrel-reader-sim ostrel-terminal; do
    before=$failures
    text=$(render "$program") || { fail "$program: no manual page in $MAN"; continue; }
    if [ -s "$WARNINGS" ]; then
        fail "$program: groff warnings while rendering its manual page:"
        cat "$WARNINGS" >&2
    fi
    [ -n "$text" ] || { fail "$program: the manual page renders empty"; continue; }
    grep -q "^NAME" <<<"$text" || fail "$program: no NAME section in the rendered page"
    case $program in
        ostrel)
            while IFS= read -r path; do
                # shellcheck disable=SC2086 # the path is split into its words on purpose
                "$BIN/ostrel" $path --help | help_options | expect_words "ostrel $path" "$text"
                [ -z "$path" ] || grep -qF -- "$path" <<<"$text" ||
                    fail "ostrel: subcommand '$path' is not in its manual page"
            done < <(ostrel_command_paths "$BIN/ostrel")
            ;;
        ostrel-terminal)
            QT_QPA_PLATFORM=offscreen "$BIN/$program" --help 2>/dev/null | help_options |
                expect_words "$program" "$text"
            ;;
        *)
            "$BIN/$program" --help | help_options | expect_words "$program" "$text"
            ;;
    esac
    [ "$failures" -ne "$before" ] || echo "man $program: renders; every --help option is in the page"
done

# The download rates, their default and the processor names are written once in the code; the pages
# and the documents that list them must list what the programs' --help shows (which comes from that one
# table), in the same order.
DOCS=$(cd "$(dirname "$0")/.." && pwd)
flash_help=$("$BIN/ostrel" flash --help)
rates=$(help_choices --download-baud <<<"$flash_help" | join_list)
rate_default=$(help_default --download-baud <<<"$flash_help")
targets=$(help_choices --target <<<"$flash_help" | join_list "|" "|")
cpus=$("$BIN/ostrel-reader-sim" --help | help_choices --cpu | join_list "|" "|")
[ -n "$rates" ] && [ -n "$rate_default" ] && [ -n "$targets" ] && [ -n "$cpus" ] ||
    fail "the download rates, their default or the processors were not read from --help"
rates_default=${rates/%$rate_default/$rate_default (default)}
expect_text() { # where text needle
    grep -qF -- "$3" <<<"$2" || fail "$1 does not list '$3' as the program does"
}
ostrel_page=$(render ostrel | tr -s ' ')
expect_text "the ostrel page" "$ostrel_page" "$rates_default"
expect_text "the ostrel page" "$ostrel_page" "--target $targets"
expect_text "the ostrel-reader-sim page" "$(render ostrel-reader-sim)" "--cpu $cpus"
expect_text "docs/cli.md" "$(cat "$DOCS/docs/cli.md")" "| $rates_default while"
expect_text "docs/cli.md" "$(cat "$DOCS/docs/cli.md")" "[--target $targets]"
expect_text "docs/station.md" "$(cat "$DOCS/docs/station.md")" "download-baud = $rate_default"
expect_text "docs/station.md" "$(cat "$DOCS/docs/station.md")" "; $rates"
expect_text "docs/station.md" "$(cat "$DOCS/docs/station.md")" "or ${targets//|/ / } (from-ver"
expect_text "README.md" "$(cat "$DOCS/README.md")" "--cpu ${cpus//|/\\|}"
[ "$failures" -ne 0 ] || echo "download rates ($rates, default $rate_default) and processors ($targets) as the programs list them"

[ "$failures" -eq 0 ] || { echo "check_man_pages: $failures failure(s)" >&2; exit 1; }
