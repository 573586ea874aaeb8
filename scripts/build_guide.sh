#!/usr/bin/env bash
# Builds the technician's guide (HTML) from docs/guide/*.md and the scenario pictures: every page is
# expanded by ostrel-guide-gen (the controls' labels from the window's label table, the pictures as
# images with alt text), rendered by cmark and put in the guide's page frame; every picture a page
# places is cut from the scenario's screen picture around its control, the control outlined.
#
# Usage: scripts/build_guide.sh [--label NAME=TEXT]... SCENARIO_DIR OUT_DIR [BUILD_DIR]
#   SCENARIO_DIR  holds qt/ and win32/, each with shots.tsv (shot name, picture file, control name,
#                 the control's x y w h in the picture; TAB-separated) and the pictures it names
#   OUT_DIR       the guide is written here (emptied first): index.html, one page per task, guide.css,
#                 shots/
#   BUILD_DIR     where bin/ostrel-guide-gen is (default: build)
#   --label       passed to ostrel-guide-gen: the guide with a control renamed
# Without any scenario pictures (no Xvfb or Wine to take them) it says so and exits 0 without a guide;
# a picture a page places that the scenario did not take fails the build, naming it.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
labels=()
while [ $# -gt 0 ] && [ "$1" = --label ]; do
    [ $# -ge 2 ] || { echo "build_guide: --label needs NAME=TEXT" >&2; exit 2; }
    labels+=(--label "$2")
    shift 2
done
[ $# -ge 2 ] && [ $# -le 3 ] || { sed -n 7,17p "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
SCENARIO=$1
OUT=$2
BUILD=${3:-$ROOT/build}
GEN=$BUILD/bin/ostrel-guide-gen
PAGES=$ROOT/docs/guide
# The picture's part around its control that a page shows: this much on each side of the control.
MARGIN=140

for tool in cmark convert identify; do
    command -v "$tool" >/dev/null || { echo "build_guide: $tool not found (run ./run.sh test once: it installs cmark and imagemagick)" >&2; exit 2; }
done
[ -x "$GEN" ] || { echo "build_guide: $GEN not built (cmake --build $BUILD --target ostrel-guide-gen)" >&2; exit 2; }

# The folder holds this run's guide or none: a guide left from an earlier run is never shipped.
rm -rf "$OUT"
if [ ! -f "$SCENARIO/qt/shots.tsv" ] && [ ! -f "$SCENARIO/win32/shots.tsv" ]; then
    echo "SKIPPED: no scenario pictures in $SCENARIO (qt/shots.tsv, win32/shots.tsv): the guide needs the"
    echo "         scenario run on Xvfb and Wine; no guide was built"
    exit 0
fi

mkdir -p "$OUT/shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt" | head -1)
html_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }

# The pages, each in the frame every page shares.
for page in "$PAGES"/*.md; do
    name=$(basename "$page" .md)
    [ "$name" != README ] || continue
    "$GEN" "${labels[@]}" --shots "$work/shots.list" "$page" >"$work/$name.md"
    title=$(sed -n 's/^# //p' "$work/$name.md" | head -1 | sed 's/\*\*//g' | html_escape)
    [ -n "$title" ] || { echo "build_guide: $page has no title (a first-level heading)" >&2; exit 1; }
    {
        printf '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        printf '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        printf "<title>%s - Ostrel Terminal technician's guide</title>\n" "$title"
        printf '<link rel="stylesheet" href="guide.css">\n</head>\n<body>\n'
        printf "<header class=\"guide-nav\"><a href=\"index.html\">Ostrel Terminal: technician's guide</a></header>\n"
        printf '<main>\n'
        # Safe mode (cmark's default): the pages' text cannot carry raw HTML or script into the guide.
        cmark --smart "$work/$name.md"
        printf '</main>\n<footer>Ostrel Terminal %s</footer>\n</body>\n</html>\n' "$version"
    } >"$OUT/$name.html"
done
cp "$PAGES/guide.css" "$OUT/guide.css"

# Every picture placed, once: WINDOW SHOT FILE.
touch "$work/shots.list"
missing=()
while IFS=$'\t' read -r window shot file; do
    table=$SCENARIO/$window/shots.tsv
    rows=$(awk -F'\t' -v shot="$shot" '$1 == shot' "$table" 2>/dev/null || true)
    if [ -z "$rows" ]; then
        missing+=("$window/$shot")
        continue
    fi
    picture=$(head -1 <<<"$rows" | cut -f2)
    [ "${picture:0:1}" = / ] || picture=$SCENARIO/$window/$picture
    if [ ! -f "$picture" ]; then
        missing+=("$window/$shot (shots.tsv names $picture, which is not there)")
        continue
    fi
    size=$(identify -format '%w %h' "$picture[0]")
    # The crop: the controls' rectangles together, widened by MARGIN and kept inside the picture; each
    # control outlined. A row without a rectangle (w or h 0) keeps the whole picture.
    read -r crop draws < <(awk -F'\t' -v size="$size" -v m=$MARGIN '
        BEGIN { split(size, s, " "); W = s[1]; H = s[2]; x0 = W; y0 = H; x1 = 0; y1 = 0; whole = 0; d = "" }
        {
            x = $4 + 0; y = $5 + 0; w = $6 + 0; h = $7 + 0
            if (w <= 0 || h <= 0) { whole = 1; next }
            if (x < x0) x0 = x; if (y < y0) y0 = y
            if (x + w > x1) x1 = x + w; if (y + h > y1) y1 = y + h
            d = d sprintf("rectangle %d,%d %d,%d;", x - 3, y - 3, x + w + 2, y + h + 2)
        }
        END {
            if (whole || x1 == 0) { x0 = 0; y0 = 0; x1 = W; y1 = H }
            else { x0 -= m; y0 -= m; x1 += m; y1 += m }
            if (x0 < 0) x0 = 0; if (y0 < 0) y0 = 0; if (x1 > W) x1 = W; if (y1 > H) y1 = H
            printf "%dx%d+%d+%d %s\n", x1 - x0, y1 - y0, x0, y0, (d == "" ? "-" : d)
        }' <<<"$rows")
    args=()
    if [ "$draws" != - ]; then
        args=(-fill none -stroke '#e0001b' -strokewidth 4 -draw "${draws//;/ }")
    fi
    convert "$picture[0]" "${args[@]}" -crop "$crop" +repage -strip "$OUT/$file"
done < <(sort -u "$work/shots.list")

if [ ${#missing[@]} -gt 0 ]; then
    echo "build_guide: pictures the guide places were not taken by the scenario in $SCENARIO:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "guide: $(ls "$OUT"/*.html | wc -l) pages, $(ls "$OUT/shots" | wc -l) pictures in $OUT"
