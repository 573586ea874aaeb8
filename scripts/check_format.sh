#!/usr/bin/env bash
# Refuses a tree whose C++ sources differ from what .clang-format makes of them.
#   scripts/check_format.sh             check every tracked and new .h/.cpp file of the project
#   scripts/check_format.sh FILE...     check just these files
#   scripts/check_format.sh --self-test show that the check passes a formatted file and fails an unformatted one
# Exit status: 0 formatted, 1 a file needs formatting (the files are listed), 2 clang-format is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
    echo "check_format: $CLANG_FORMAT not found (Debian package clang-format)" >&2
    exit 2
fi

# Prints the files among "$@" that clang-format would change; status 1 when there is one.
check_files() {
    local bad=0 f
    for f in "$@"; do
        if ! "$CLANG_FORMAT" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
            echo "needs formatting: $f (run: clang-format -i $f)"
            bad=1
        fi
    done
    return $bad
}

self_test() {
    # The samples sit in the tree so that the project's own .clang-format applies to them.
    local dir
    dir=$(mktemp -d "$PWD/.format-selftest.XXXXXX")
    trap 'rm -rf "$dir"' RETURN
    printf 'int Add(int a, int b) {\n    return a + b;\n}\n' >"$dir/formatted.cpp"
    printf 'int  Add( int a,int b ){return a+b;}\n' >"$dir/unformatted.cpp"
    if ! check_files "$dir/formatted.cpp" >/dev/null; then
        echo "self-test: a formatted file was refused" >&2
        return 1
    fi
    if check_files "$dir/unformatted.cpp" >/dev/null; then
        echo "self-test: an unformatted file was let through" >&2
        return 1
    fi
    echo "self-test: formatted file passes, unformatted file fails"
}

if [ "${1:-}" = --self-test ]; then
    self_test
    exit $?
fi

if [ $# -gt 0 ]; then
    check_files "$@"
    exit $?
fi

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    'src/*.h' 'src/*.cpp' 'sim/*.h' 'sim/*.cpp' 'tests/*.h' 'tests/*.cpp' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' | sort -u)
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
check_files "${existing[@]}"
echo "format check: ${#existing[@]} files formatted"
