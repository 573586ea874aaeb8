#!/usr/bin/env bash
# Writes a stand-in scenario folder for the technician's guide: for each picture the guide's pages
# place, in each window, a 1366x768 picture that says which shot it stands for, with one control drawn
# on it, and the shots.tsv rows that name them (the layout the scenario run writes:
# <window>/<NN>-<shot>.png and <window>/shots.tsv). For building and checking the guide where the
# scenario cannot run; the pictures say "stand-in" so that nobody ships them by mistake.
# Usage: scripts/make_guide_fixture.sh OUT_DIR [BUILD_DIR]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: scripts/make_guide_fixture.sh OUT_DIR [BUILD_DIR]" >&2; exit 2; }
OUT=$1
GEN=${2:-$ROOT/build}/bin/ostrel-guide-gen
[ -x "$GEN" ] || { echo "make_guide_fixture: $GEN not built" >&2; exit 2; }
command -v convert >/dev/null || { echo "make_guide_fixture: convert not found (imagemagick)" >&2; exit 2; }

list=$(mktemp)
trap 'rm -f "$list"' EXIT
for page in "$ROOT"/docs/guide/*.md; do
    [ "$(basename "$page")" != README.md ] || continue
    "$GEN" --shots "$list" "$page" >/dev/null
done
rm -rf "$OUT"
for window in qt win32; do
    mkdir -p "$OUT/$window"
    printf 'shot\tfile\tcontrol\tx\ty\tw\th\n' >"$OUT/$window/shots.tsv"
done
n=0
while IFS=$'\t' read -r window shot _; do
    n=$((n + 1))
    file=$(printf '%02d-%s.png' "$n" "$shot")
    # The control somewhere different on each picture, so that the crop and the outline are seen to move.
    x=$((200 + (n * 97) % 800))
    y=$((150 + (n * 61) % 450))
    if [ "$window" = qt ]; then frame='#3c4650'; else frame='#1f5fbf'; fi
    convert -size 1366x768 xc:'#dfe3e8' -font DejaVu-Sans \
        -fill white -stroke "$frame" -strokewidth 2 -draw "rectangle 40,30 1326,738" \
        -fill "$frame" -stroke none -draw "rectangle 40,30 1326,62" \
        -fill white -pointsize 18 -annotate +56+53 "Ostrel Terminal ($window)" \
        -fill '#c8d2dc' -draw "rectangle $x,$y $((x + 180)),$((y + 36))" \
        -fill '#1d2329' -pointsize 16 -annotate +$((x + 10))+$((y + 24)) "$shot" \
        -fill '#8a96a3' -pointsize 28 -annotate +60+720 "stand-in picture: $window / $shot" \
        "$OUT/$window/$file"
    printf '%s\t%s\t%s\t%d\t%d\t%d\t%d\n' "$shot" "$file" "$shot-control" "$x" "$y" 180 36 >>"$OUT/$window/shots.tsv"
done < <(sort -u "$list")
echo "stand-in scenario: $n pictures in $OUT"
