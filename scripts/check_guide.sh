#!/usr/bin/env bash
# Checks a built technician's guide (scripts/build_guide.sh): the index links every page and every
# page it links is there; each task page shows at least one picture of the Linux window and one of the
# Windows window; every picture has alt text and is in the guide; nothing is fetched from the network;
# no placeholder was left unexpanded; the stylesheet has its phone and print rules.
# Usage: scripts/check_guide.sh GUIDE_DIR
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/check_guide.sh GUIDE_DIR" >&2; exit 2; }
GUIDE=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The page about the command line and station mode shows a terminal, not a window: it has no pictures.
NO_WINDOW_PAGES=(production-line.html)

[ -f "$GUIDE/index.html" ] || { fail "$GUIDE/index.html is missing"; exit 1; }
mapfile -t linked < <(grep -o 'href="[^"#]*\.html"' "$GUIDE/index.html" | sed 's/href="\(.*\)"/\1/' | sort -u)
[ ${#linked[@]} -gt 0 ] || fail "the index links no page"
for page in "${linked[@]}"; do
    [ -f "$GUIDE/$page" ] || fail "the index links $page, which is not in the guide"
done
for file in "$GUIDE"/*.html; do
    page=$(basename "$file")
    [ "$page" = index.html ] && continue
    printf '%s\n' "${linked[@]}" | grep -qxF "$page" || fail "$page is not linked from the index"
done

for file in "$GUIDE"/*.html; do
    page=$(basename "$file")
    grep -q '{{' "$file" && fail "$page has an unexpanded placeholder: $(grep -o '{{[^}]*}}' "$file" | head -1)"
    # Self-contained: no stylesheet, script or picture from elsewhere.
    grep -qiE '(src|href)="(https?:)?//' "$file" && fail "$page fetches from the network: $(grep -oiE '(src|href)="(https?:)?//[^"]*"' "$file" | head -1)"
    grep -q '<link rel="stylesheet" href="guide.css">' "$file" || fail "$page does not use guide.css"
    while read -r img; do
        src=$(sed -n 's/.* src="\([^"]*\)".*/\1/p' <<<"$img")
        alt=$(sed -n 's/.* alt="\([^"]*\)".*/\1/p' <<<"$img")
        [ -n "$alt" ] || fail "$page: picture $src has no alt text"
        [ -f "$GUIDE/$src" ] || fail "$page: picture $src is not in the guide"
    done < <(grep -o '<img [^>]*>' "$file")
    [ "$page" = index.html ] && continue
    printf '%s\n' "${NO_WINDOW_PAGES[@]}" | grep -qxF "$page" && continue
    qt=$(grep -o 'src="shots/qt-[^"]*"' "$file" | wc -l)
    win32=$(grep -o 'src="shots/win32-[^"]*"' "$file" | wc -l)
    [ "$qt" -ge 1 ] || fail "$page shows no picture of the Linux window"
    [ "$win32" -ge 1 ] || fail "$page shows no picture of the Windows window"
    echo "  $page: $qt Linux, $win32 Windows pictures"
done
grep -q '@media (max-width' "$GUIDE/guide.css" || fail "guide.css has no rules for a narrow (phone) screen"
grep -q '@media print' "$GUIDE/guide.css" || fail "guide.css has no print rules"

if [ "$failures" -gt 0 ]; then
    echo "check_guide: $failures failures in $GUIDE" >&2
    exit 1
fi
echo "check_guide: ${#linked[@]} pages linked from the index, each task with pictures of both windows"
