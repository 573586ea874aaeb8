#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it as a distribution would:
# lintian finds neither error nor warning, the menu entry and the AppStream metadata validate, every
# file sits where Debian puts it, and the programs run from the package unpacked into a scratch root
# (versions, the virtual reader answering `ostrel`, the window on the offscreen platform taking a
# picture), then the manual pages and the bash completion are checked against the programs.
# Usage: scripts/check_package.sh [BUILD_DIR]   (default: build; the .deb is written there)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(cd "${1:-build}" && pwd)
PACKAGE=ostrel-terminal

for tool in cpack dpkg-deb dpkg-parsechangelog lintian desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "check_package: $tool not found (run ./run.sh test once)" >&2; exit 2; }
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# The package's own files (cpack does not build them) are brought up to date, then packed.
echo "== Debian package =="
cmake --build "$BUILD" --target ostrel ostrel-reader-sim ostrel-terminal ostrel_packaging_files >/dev/null ||
    { echo "check_package: building the programs in $BUILD failed" >&2; exit 1; }
rm -f "$BUILD/${PACKAGE}"_*.deb
cpack_log=$(cd "$BUILD" && cpack -G DEB 2>&1) || { echo "$cpack_log" >&2; echo "check_package: cpack failed" >&2; exit 1; }
DEB=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$cpack_log")
[ -f "$DEB" ] || { echo "$cpack_log" >&2; echo "check_package: cpack named no .deb" >&2; exit 1; }
echo "built $DEB"

SCRATCH=$(mktemp -d)
SIM=""
cleanup() {
    [ -z "$SIM" ] || kill "$SIM" 2>/dev/null || true
    [ -z "$SIM" ] || wait "$SIM" 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

# Control fields: name, section, the version of the project and of the changelog's newest entry,
# dependencies computed from the shared libraries.
VERSION=$(dpkg-deb -f "$DEB" Version)
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$VERSION" = "$changelog_version" ] ||
    fail "package version $VERSION but the changelog's newest entry is $changelog_version (add an entry to packaging/debian/changelog)"
[ "$(dpkg-deb -f "$DEB" Package)" = "$PACKAGE" ] || fail "package name is not $PACKAGE"
[ "$(dpkg-deb -f "$DEB" Section)" = electronics ] || fail "section is not electronics"
depends=$(dpkg-deb -f "$DEB" Depends)
before=$failures
for library in libc6 libstdc++6 libqt6widgets6; do
    tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$library" || fail "Depends lacks $library: $depends"
done
[ "$failures" -ne "$before" ] || ok "control: $PACKAGE $VERSION, section electronics, Depends: $depends"

# lintian: no error and no warning (information tags are shown, not counted).
if lintian_out=$(lintian --allow-root --fail-on error,warning --tag-display-limit 0 --display-info "$DEB" 2>&1); then
    ok "lintian: no error, no warning"
else
    fail "lintian reported errors or warnings"
fi
[ -z "$lintian_out" ] || sed 's/^/    lintian: /' <<<"$lintian_out"

# Every file where the Debian policy puts it, owned by root, with the usual modes, and nothing else.
expected_files="-rwxr-xr-x usr/bin/ostrel
-rwxr-xr-x usr/bin/ostrel-reader-sim
-rwxr-xr-x usr/bin/ostrel-terminal
-rw-r--r-- usr/share/applications/ostrel-terminal.desktop
-rw-r--r-- usr/share/bash-completion/completions/ostrel
-rw-r--r-- usr/share/doc/ostrel-terminal/changelog.gz
-rw-r--r-- usr/share/doc/ostrel-terminal/copyright
-rw-r--r-- usr/share/doc/ostrel-terminal/examples/70-ostrel-reader.rules
-rw-r--r-- usr/share/icons/hicolor/256x256/apps/ostrel-terminal.png
-rw-r--r-- usr/share/icons/hicolor/32x32/apps/ostrel-terminal.png
-rw-r--r-- usr/share/icons/hicolor/64x64/apps/ostrel-terminal.png
-rw-r--r-- usr/share/icons/hicolor/scalable/apps/ostrel-terminal.svg
-rw-r--r-- usr/share/man/man1/ostrel-reader-sim.1.gz
-rw-r--r-- usr/share/man/man1/ostrel-terminal.1.gz
-rw-r--r-- usr/share/man/man1/ostrel.1.gz
-rw-r--r-- usr/share/metainfo/com.helvor.ostrel_terminal.metainfo.xml"
listing=$(dpkg-deb -c "$DEB")
actual_files=$(awk '$1 !~ /^d/ { path = $6; sub(/^\.\//, "", path); print $1, path }' <<<"$listing" | sort)
if [ "$actual_files" = "$(sort <<<"$expected_files")" ]; then
    ok "contents: $(wc -l <<<"$actual_files") files, each in its place"
else
    fail "package contents differ from the expected layout (< expected, > packed):"
    diff <(sort <<<"$expected_files") <(echo "$actual_files") >&2 || true
fi
awk '$2 != "root/root" { bad = 1; print "    not owned by root: " $0 } END { exit bad }' <<<"$listing" >&2 ||
    fail "files not owned by root/root"
awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print "    folder mode: " $0 } END { exit bad }' <<<"$listing" >&2 ||
    fail "folders without mode 755"

# The unpacked package: menu entry, AppStream metadata, and that they name what the package holds.
FS=$SCRATCH/root
dpkg-deb -x "$DEB" "$FS"
DESKTOP=$FS/usr/share/applications/ostrel-terminal.desktop
METAINFO=$FS/usr/share/metainfo/com.helvor.ostrel_terminal.metainfo.xml
if desktop-file-validate "$DESKTOP"; then ok "desktop-file-validate"; else fail "desktop-file-validate"; fi
if appstreamcli validate --no-net "$METAINFO"; then ok "appstreamcli validate --no-net"; else fail "appstreamcli validate"; fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$DESKTOP")
icon_name=$(sed -n 's/^Icon=//p' "$DESKTOP")
[ -x "$FS/usr/bin/$exec_name" ] || fail "the menu entry starts '$exec_name', which the package does not hold"
[ -f "$FS/usr/share/icons/hicolor/64x64/apps/$icon_name.png" ] || fail "the menu entry's icon '$icon_name' is not in the package"
grep -q "<launchable type=\"desktop-id\">$(basename "$DESKTOP")</launchable>" "$METAINFO" ||
    fail "the AppStream metadata does not launch $(basename "$DESKTOP")"
grep -q "<release version=\"$VERSION\"" "$METAINFO" || fail "the AppStream metadata has no release $VERSION"
grep -qE '^SUBSYSTEM=="tty",.*TAG\+="uaccess"' "$FS/usr/share/doc/$PACKAGE/examples/70-ostrel-reader.rules" ||
    fail "the example udev rule does not tag the tty with uaccess"

# The programs run from the scratch root, with a home, profile and runtime folder of their own.
echo "== programs from the package =="
BIN=$FS/usr/bin
export HOME=$SCRATCH/home XDG_CONFIG_HOME=$SCRATCH/home/.config XDG_RUNTIME_DIR=$SCRATCH/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
cd "$HOME"
# --version and --help as over SSH: no display and no Qt platform chosen; each must answer, exit 0.
before=$failures
for program in ostrel ostrel-reader-sim ostrel-terminal; do
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$BIN/$program" --version 2>&1 | head -1) || true
    [ "$got" = "$program $VERSION" ] || fail "$program --version printed '$got', expected '$program $VERSION'"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$BIN/$program" --version >/dev/null 2>&1 ||
        fail "$program --version without a display exited $?"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$BIN/$program" --help >"$SCRATCH/help.out" 2>&1 ||
        fail "$program --help without a display exited $?"
    grep -qi 'usage' "$SCRATCH/help.out" || fail "$program --help without a display printed no usage"
done
[ "$failures" -ne "$before" ] || ok "--version and --help without a display: each program names itself and $VERSION, exit 0"
export QT_QPA_PLATFORM=offscreen

PORT=ttyVRpackage$$
"$BIN/ostrel-reader-sim" --name "$PORT" >"$SCRATCH/sim.out" 2>&1 &
SIM=$!
for _ in $(seq 50); do
    grep -q "Virtual reader on" "$SCRATCH/sim.out" && break
    sleep 0.1
done
if grep -q "Virtual reader on $PORT" "$SCRATCH/sim.out"; then
    ok "ostrel-reader-sim: $(head -1 "$SCRATCH/sim.out")"
else
    fail "ostrel-reader-sim did not start: $(cat "$SCRATCH/sim.out")"
fi
if "$BIN/ostrel" ports | grep -qx "$PORT"; then ok "ostrel ports lists $PORT"; else fail "ostrel ports does not list $PORT"; fi
if reply=$(timeout 20 "$BIN/ostrel" --port "$PORT" send VER) && [ -n "$reply" ]; then
    ok "ostrel send VER: $reply"
else
    fail "ostrel --port $PORT send VER: no reply or a failure ('$reply')"
fi
mkdir -p "$BUILD/package-check"
SHOT=$BUILD/package-check/main-window.png
rm -f "$SHOT"
if timeout 60 "$BIN/ostrel-terminal" --port "$PORT" --send VER --screenshot "$SHOT" >"$SCRATCH/gui.out" 2>&1 &&
    [ "$(head -c 8 "$SHOT" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; then
    ok "ostrel-terminal on the offscreen platform: picture in $SHOT"
else
    fail "ostrel-terminal did not start and save its picture:"
    cat "$SCRATCH/gui.out" >&2
fi
kill "$SIM" && wait "$SIM" 2>/dev/null || true
SIM=""
cd "$ROOT"

echo "== manual pages and completion from the package =="
scripts/check_man_pages.sh "$BIN" "$FS/usr/share/man/man1" || fail "manual pages (see above)"
scripts/check_completion.sh "$BIN" "$FS/usr/share/bash-completion/completions/ostrel" || fail "bash completion (see above)"

if [ "$failures" -ne 0 ]; then
    echo "check_package: $failures check(s) failed for $DEB" >&2
    exit 1
fi
echo "check_package: $DEB passed every check"
