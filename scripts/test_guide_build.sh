#!/usr/bin/env bash
# The technician's guide built end to end from a stand-in scenario (scripts/make_guide_fixture.sh):
# it passes scripts/check_guide.sh; a control renamed in the label data is renamed in the guide's
# text and alt text; a picture the scenario did not take fails the build, naming it; no scenario at
# all skips the guide without failing. Exit 77 (skipped) where cmark or ImageMagick is missing.
# Usage: scripts/test_guide_build.sh BUILD_DIR
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:?usage: scripts/test_guide_build.sh BUILD_DIR}" && pwd)
for tool in cmark convert; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$ROOT/scripts/make_guide_fixture.sh" "$work/scenario" "$BUILD" || { echo "FAIL: no stand-in scenario" >&2; exit 1; }

echo "== the guide from the stand-in scenario =="
if "$ROOT/scripts/build_guide.sh" "$work/scenario" "$work/guide" "$BUILD"; then
    "$ROOT/scripts/check_guide.sh" "$work/guide" || fail "the guide does not pass check_guide.sh"
    grep -q '<strong>Connect</strong>' "$work/guide/first-start.html" || fail "first-start.html does not name Connect"
else
    fail "the guide did not build"
fi

echo "== a control renamed in the label data =="
if "$ROOT/scripts/build_guide.sh" --label "connect=Open link" --label "timestamps=Time marks" "$work/scenario" "$work/renamed" "$BUILD"; then
    page=$work/renamed/first-start.html
    grep -q '<strong>Open link</strong>' "$page" || fail "the renamed control is not in the text of first-start.html"
    grep -q '<strong>Connect</strong>' "$page" && fail "first-start.html still names Connect"
    grep -q 'alt="[^"]*Time marks' "$work/renamed/console.html" ||
        fail "the renamed control is not in the alt text of console.html"
else
    fail "the guide with a renamed control did not build"
fi

echo "== a picture the scenario did not take =="
sed -i '/^update-bad-file\t/d' "$work/scenario/win32/shots.tsv"
if "$ROOT/scripts/build_guide.sh" "$work/scenario" "$work/missing" "$BUILD" 2>"$work/missing.err"; then
    fail "the guide built without win32/update-bad-file"
else
    grep -q 'win32/update-bad-file' "$work/missing.err" || fail "the failure does not name win32/update-bad-file: $(cat "$work/missing.err")"
fi

echo "== no scenario at all =="
mkdir -p "$work/empty"
if out=$("$ROOT/scripts/build_guide.sh" "$work/empty" "$work/none" "$BUILD"); then
    grep -q '^SKIPPED' <<<"$out" || fail "no scenario: the build did not say it skipped: $out"
    [ ! -e "$work/none/index.html" ] || fail "no scenario: a guide was written anyway"
else
    fail "no scenario failed the build"
fi

[ "$failures" -eq 0 ] || exit 1
echo "guide build: all checks passed"
