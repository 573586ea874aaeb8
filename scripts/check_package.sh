#!/usr/bin/env bash
# Builds the Debian packages ostrel and ostrel-terminal as they are released (scripts/build_package.sh)
# and checks them as a distribution would: lintian finds neither error nor warning, the menu entry and
# the AppStream metadata validate, every file sits where Debian puts it, `ostrel` needs no Qt or X11
# package (apt's simulation on a system that has nothing installed), hardening-check finds Debian's
# protections in every program, both packages install on this system and their removal leaves
# nothing, and a second build of the same sources in another folder gives the same bytes. The
# programs run from the packages unpacked into a scratch root (versions, the virtual reader answering
# `ostrel`, the window on the offscreen platform taking a picture), then the manual pages and the bash
# completion are checked against the programs.
# Usage: scripts/check_package.sh [BUILD_DIR]   (default: build-package; the .deb files are written there)
# OSTREL_SKIP_REPRODUCIBILITY=1 leaves out the second build (it costs one more build of the programs).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build-package}
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
CLI_PACKAGE=ostrel
GUI_PACKAGE=ostrel-terminal

for tool in cpack dpkg-deb dpkg-parsechangelog lintian desktop-file-validate appstreamcli man hardening-check \
    objdump apt-get; do
    command -v "$tool" >/dev/null || { echo "check_package: $tool not found (run ./run.sh test once)" >&2; exit 2; }
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
skipped() { echo "SKIPPED: $*"; }

SCRATCH=$(mktemp -d)
SIM=""
cleanup() {
    [ -z "$SIM" ] || kill "$SIM" 2>/dev/null || true
    [ -z "$SIM" ] || wait "$SIM" 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

# The packages' time stamp, fixed here so the second build (a copy without .git) takes the same.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l packaging/debian/changelog -S Timestamp)}
export SOURCE_DATE_EPOCH
# The technician's guide as ./run.sh test builds it (from the scenario pictures, before this stage);
# both package builds take the same one. Without it the packages carry no guide and that is said.
GUIDE_HTML=${OSTREL_GUIDE_HTML_DIR:-$ROOT/build/guide}
[ -f "$GUIDE_HTML/index.html" ] || GUIDE_HTML=""
export OSTREL_GUIDE_HTML_DIR=$GUIDE_HTML
debs=$(scripts/build_package.sh "$BUILD") || { echo "check_package: building the packages failed" >&2; exit 1; }
CLI_DEB=$BUILD/$(cd "$BUILD" && ls ${CLI_PACKAGE}_*.deb 2>/dev/null | head -1)
GUI_DEB=$BUILD/$(cd "$BUILD" && ls ${GUI_PACKAGE}_*.deb 2>/dev/null | head -1)
[ -f "$CLI_DEB" ] && [ -f "$GUI_DEB" ] || { echo "check_package: expected $CLI_PACKAGE and $GUI_PACKAGE, got: $debs" >&2; exit 1; }
echo "built $CLI_DEB"
echo "built $GUI_DEB"

# Control fields: names, section, the version of the project and of the changelog's newest entry,
# dependencies computed from the shared libraries; the window's package needs the command line's of
# its own version, and the command line's needs no Qt.
VERSION=$(dpkg-deb -f "$CLI_DEB" Version)
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$VERSION" = "$changelog_version" ] ||
    fail "package version $VERSION but the changelog's newest entry is $changelog_version (add an entry to packaging/debian/changelog)"
[ "$(dpkg-deb -f "$GUI_DEB" Version)" = "$VERSION" ] || fail "the two packages have different versions"
depends_names() { tr ',|' '\n\n' <<<"$1" | awk 'NF { print $1 }'; }
before=$failures
for deb in "$CLI_DEB" "$GUI_DEB"; do
    [ "$(dpkg-deb -f "$deb" Section)" = electronics ] || fail "$(basename "$deb"): section is not electronics"
done
[ "$(dpkg-deb -f "$CLI_DEB" Package)" = "$CLI_PACKAGE" ] || fail "$CLI_DEB: package name is not $CLI_PACKAGE"
[ "$(dpkg-deb -f "$GUI_DEB" Package)" = "$GUI_PACKAGE" ] || fail "$GUI_DEB: package name is not $GUI_PACKAGE"
cli_depends=$(dpkg-deb -f "$CLI_DEB" Depends)
gui_depends=$(dpkg-deb -f "$GUI_DEB" Depends)
for library in libc6 libstdc++6 libsqlite3-0 libpq5; do # the results stores: SQLite, PostgreSQL
    depends_names "$cli_depends" | grep -qxF "$library" || fail "$CLI_PACKAGE: Depends lacks $library: $cli_depends"
done
! depends_names "$cli_depends" | grep -q '^libqt' || fail "$CLI_PACKAGE depends on Qt: $cli_depends"
depends_names "$gui_depends" | grep -qxF libqt6widgets6 || fail "$GUI_PACKAGE: Depends lacks libqt6widgets6: $gui_depends"
tr ',' '\n' <<<"$gui_depends" | sed 's/^ *//' | grep -qxF "$CLI_PACKAGE (= $VERSION)" ||
    fail "$GUI_PACKAGE does not depend on $CLI_PACKAGE (= $VERSION): $gui_depends"
if [ "$failures" -eq "$before" ]; then
    ok "control: $CLI_PACKAGE $VERSION, Depends: $cli_depends"
    ok "control: $GUI_PACKAGE $VERSION, Depends: $gui_depends"
fi

# lintian: no error and no warning (information tags are shown, not counted).
if lintian_out=$(lintian --allow-root --fail-on error,warning --tag-display-limit 0 --display-info \
    "$CLI_DEB" "$GUI_DEB" 2>&1); then
    ok "lintian: no error, no warning"
else
    fail "lintian reported errors or warnings"
fi
[ -z "$lintian_out" ] || sed 's/^/    lintian: /' <<<"$lintian_out"

# Every file where the Debian policy puts it, in the package it belongs to, owned by root, with the
# usual modes, and nothing else.
expected_cli_files="-rwxr-xr-x usr/bin/ostrel
-rwxr-xr-x usr/bin/ostrel-reader-sim
-rw-r--r-- usr/share/bash-completion/completions/ostrel
-rw-r--r-- usr/share/doc/ostrel/changelog.gz
-rw-r--r-- usr/share/doc/ostrel/cli.md
-rw-r--r-- usr/share/doc/ostrel/copyright
-rw-r--r-- usr/share/doc/ostrel/examples/70-ostrel-reader.rules
-rw-r--r-- usr/share/doc/ostrel/examples/line3.recipe
-rw-r--r-- usr/share/doc/ostrel/station.md
-rw-r--r-- usr/share/man/man1/ostrel-reader-sim.1.gz
-rw-r--r-- usr/share/man/man1/ostrel.1.gz"
expected_gui_files="-rwxr-xr-x usr/bin/ostrel-terminal
-rw-r--r-- usr/share/applications/ostrel-terminal.desktop
-rw-r--r-- usr/share/bash-completion/completions/ostrel-terminal
-rw-r--r-- usr/share/doc/ostrel-terminal/changelog.gz
-rw-r--r-- usr/share/doc/ostrel-terminal/copyright
-rw-r--r-- usr/share/icons/hicolor/256x256/apps/ostrel-terminal.png
-rw-r--r-- usr/share/icons/hicolor/32x32/apps/ostrel-terminal.png
-rw-r--r-- usr/share/icons/hicolor/64x64/apps/ostrel-terminal.png
-rw-r--r-- usr/share/icons/hicolor/scalable/apps/ostrel-terminal.svg
-rw-r--r-- usr/share/man/man1/ostrel-terminal.1.gz
-rw-r--r-- usr/share/metainfo/com.helvor.ostrel_terminal.metainfo.xml"
GUIDE_DOC=usr/share/doc/$GUI_PACKAGE/guide
if [ -n "$GUIDE_HTML" ]; then
    expected_gui_files+=$'\n'$(cd "$GUIDE_HTML" && find . -type f | sed "s|^\./|-rw-r--r-- $GUIDE_DOC/|" | sort)
fi
check_contents() { # deb expected-listing
    local listing actual
    listing=$(dpkg-deb -c "$1")
    actual=$(awk '$1 !~ /^d/ { path = $6; sub(/^\.\//, "", path); print $1, path }' <<<"$listing" | sort)
    if [ "$actual" = "$(sort <<<"$2")" ]; then
        ok "contents of $(basename "$1"): $(wc -l <<<"$actual") files, each in its place"
    else
        fail "contents of $(basename "$1") differ from the expected layout (< expected, > packed):"
        diff <(sort <<<"$2") <(echo "$actual") >&2 || true
    fi
    awk '$2 != "root/root" { bad = 1; print "    not owned by root: " $0 } END { exit bad }' <<<"$listing" >&2 ||
        fail "$(basename "$1"): files not owned by root/root"
    awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { bad = 1; print "    folder mode: " $0 } END { exit bad }' <<<"$listing" >&2 ||
        fail "$(basename "$1"): folders without mode 755"
}
check_contents "$CLI_DEB" "$expected_cli_files"
check_contents "$GUI_DEB" "$expected_gui_files"

# The unpacked packages: menu entry, AppStream metadata, and that they name what the packages hold.
FS=$SCRATCH/root
dpkg-deb -x "$CLI_DEB" "$FS"
dpkg-deb -x "$GUI_DEB" "$FS"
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
DOC=usr/share/doc/$CLI_PACKAGE
grep -qE '^SUBSYSTEM=="tty",.*TAG\+="uaccess"' "$FS/$DOC/examples/70-ostrel-reader.rules" ||
    fail "the example udev rule does not tag the tty with uaccess"

# The guides are the project's own, and --help and the manual pages send the user to them by the
# path they are installed at.
before=$failures
for guide in cli.md station.md; do
    cmp -s "docs/$guide" "$FS/$DOC/$guide" || fail "$DOC/$guide differs from docs/$guide"
done
help_text=$("$FS/usr/bin/ostrel" --help)
station_help=$("$FS/usr/bin/ostrel" station --help)
ostrel_page=$(LC_ALL=C MANWIDTH=1000 man -l "$FS/usr/share/man/man1/ostrel.1.gz" 2>/dev/null | sed 's/.\x08//g')
for file in cli.md station.md examples/line3.recipe; do
    grep -qF "/$DOC/$file" <<<"$help_text" || fail "ostrel --help does not name /$DOC/$file"
    grep -qF "/$DOC/$file" <<<"$ostrel_page" || fail "the manual page of ostrel does not name /$DOC/$file"
done
for file in station.md examples/line3.recipe; do
    grep -qF "/$DOC/$file" <<<"$station_help" || fail "ostrel station --help does not name /$DOC/$file"
done
[ "$failures" -ne "$before" ] ||
    ok "guides: /$DOC/cli.md, station.md and examples/line3.recipe installed and named by --help and man ostrel"

# The technician's guide: in the window's package where the window and --help look for it.
if [ -n "$GUIDE_HTML" ]; then
    before=$failures
    cmp -s "$GUIDE_HTML/index.html" "$FS/$GUIDE_DOC/index.html" || fail "/$GUIDE_DOC/index.html is not $GUIDE_HTML/index.html"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$FS/usr/bin/ostrel-terminal" --help 2>/dev/null |
        tr -s ' \n' ' ' | grep -qF "/$GUIDE_DOC/index.html" || fail "ostrel-terminal --help does not name /$GUIDE_DOC/index.html"
    [ "$failures" -ne "$before" ] ||
        ok "guide: /$GUIDE_DOC/ with $(find "$FS/$GUIDE_DOC" -name '*.html' | wc -l) pages, named by ostrel-terminal --help"
else
    skipped "guide: none built (scripts/build_guide.sh needs the scenario pictures): the package has no guide"
fi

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

echo "== hardening =="
# Every protection of Debian's hardening in every program, as hardening-check finds it. Two of its
# checks need more than a verdict:
# - control-flow protection shows only when every object linked carries the IBT/SHSTK marking, the C
#   library's start files included; where this toolchain's do not (Debian 12), no program can show
#   it, which a probe program linked here tells, and the check is left out with that reason;
# - stack clash protection is recognised only in functions with a variable stack size; a program
#   without one shows "unknown", so there the probe that guards each large stack frame (a page
#   subtracted, then touched) is looked for in the machine code instead (x86).
HARDENING_OPTIONS=()
printf 'int main() { return 0; }\n' >"$SCRATCH/cet_probe.cpp"
if g++ -fcf-protection -o "$SCRATCH/cet_probe" "$SCRATCH/cet_probe.cpp" 2>/dev/null &&
    LC_ALL=C readelf -n "$SCRATCH/cet_probe" | grep -q 'x86 feature: IBT, SHSTK'; then
    :
else
    HARDENING_OPTIONS+=(--nocfprotection)
    skipped "control-flow protection: a program linked by this toolchain with -fcf-protection carries no IBT/SHSTK marking (its C start files lack it), so none can"
fi
for program in ostrel ostrel-reader-sim ostrel-terminal; do
    if report=$(hardening-check "${HARDENING_OPTIONS[@]}" "$FS/usr/bin/$program"); then
        ok "hardening-check $program"
    else
        fail "hardening-check $program finds a protection missing"
    fi
    sed 's/^/    /' <<<"$report"
    if grep -q 'Stack clash protection: unknown' <<<"$report"; then
        if objdump -d --no-show-raw-insn -M intel "$FS/usr/bin/$program" |
            grep -A1 -E 'sub +rsp,0x1000$' | grep -qE 'or +QWORD PTR \[rsp\],0x0$'; then
            ok "$program: stack clash probes in its machine code (a page subtracted from rsp, then touched)"
        else
            fail "$program: no stack clash protection found"
        fi
    fi
done

echo "== dependency closure of $CLI_PACKAGE =="
# apt's simulation against an empty package database: everything the package pulls in on a system
# that has nothing installed yet. None of it may be Qt or X11.
: >"$SCRATCH/empty-status"
if simulation=$(apt-get install --simulate -o Dir::State::status="$SCRATCH/empty-status" \
    -o APT::Install-Recommends=false "$CLI_DEB" 2>&1); then
    closure=$(awk '$1 == "Inst" { print $2 }' <<<"$simulation" | sort)
    graphical=$(grep -E '^(libqt|qt6|qt5|libx11|libxcb|libxkb|libxext|libxrender|x11-|xserver|libgl|libegl|libopengl|libwayland|libdrm|libfontconfig|libfreetype)' <<<"$closure" || true)
    if ! grep -qx "$CLI_PACKAGE" <<<"$closure"; then
        fail "apt's simulation does not install $CLI_PACKAGE:"
        sed 's/^/    /' <<<"$simulation" >&2
    elif [ -n "$graphical" ]; then
        fail "$CLI_PACKAGE pulls in Qt or X11 packages: $(tr '\n' ' ' <<<"$graphical")"
    else
        ok "$CLI_PACKAGE alone on an empty system: itself and $(($(wc -l <<<"$closure") - 1)) packages it needs, no Qt or X11: $(tr '\n' ' ' <<<"$closure")"
    fi
else
    fail "apt's simulation of installing $CLI_PACKAGE failed (apt-get update run?):"
    sed 's/^/    /' <<<"$simulation" >&2
fi

echo "== install and removal on this system =="
# The packages go into the real system as a user installs them (apt, so their dependencies are
# resolved), one after the other: the command line alone first, then the window. Purging them must
# leave the system's package list and its files as they were. A lock keeps two checks on one
# machine from installing and removing at the same time; a system that already has either package
# is left alone.
install_check() {
    local installed_before apt_options=(-y -qq -o DPkg::Lock::Timeout=600 -o APT::Install-Recommends=false)
    installed_before=$(dpkg-query -W -f='${Package} ${Status}\n' | awk '$NF == "installed" { print $1 }' | sort)
    if grep -qxE "$CLI_PACKAGE|$GUI_PACKAGE" <<<"$installed_before"; then
        skipped "install and removal: $CLI_PACKAGE or $GUI_PACKAGE is installed on this system already"
        return 0
    fi
    if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install "${apt_options[@]}" "$CLI_DEB" >"$SCRATCH/install.log" 2>&1; then
        fail "installing $CLI_PACKAGE alone failed:"
        cat "$SCRATCH/install.log" >&2
        return 0
    fi
    local added
    added=$(comm -13 <(echo "$installed_before") \
        <(dpkg-query -W -f='${Package} ${Status}\n' | awk '$NF == "installed" { print $1 }' | sort))
    [ "$added" = "$CLI_PACKAGE" ] || fail "installing $CLI_PACKAGE brought more packages: $(tr '\n' ' ' <<<"$added")"
    local got
    got=$(/usr/bin/ostrel --version 2>&1 | head -1) || true
    [ "$got" = "ostrel $VERSION" ] || fail "/usr/bin/ostrel --version printed '$got'"
    if DEBIAN_FRONTEND=noninteractive $SUDO apt-get install "${apt_options[@]}" "$GUI_DEB" >"$SCRATCH/install.log" 2>&1; then
        got=$(QT_QPA_PLATFORM=offscreen /usr/bin/ostrel-terminal --version 2>&1 | head -1) || true
        [ "$got" = "ostrel-terminal $VERSION" ] || fail "/usr/bin/ostrel-terminal --version printed '$got'"
        ok "installed: $CLI_PACKAGE alone, then $GUI_PACKAGE; the programs run from /usr/bin"
    else
        fail "installing $GUI_PACKAGE failed:"
        cat "$SCRATCH/install.log" >&2
    fi
    if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge "${apt_options[@]}" "$GUI_PACKAGE" "$CLI_PACKAGE" \
        >"$SCRATCH/purge.log" 2>&1; then
        fail "purging the packages failed:"
        cat "$SCRATCH/purge.log" >&2
        return 0
    fi
    local after left=""
    after=$(dpkg-query -W -f='${Package} ${Status}\n' | awk '$NF == "installed" { print $1 }' | sort)
    [ "$after" = "$installed_before" ] || fail "the installed packages differ after the purge: $(diff <(echo "$installed_before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"
    # Every file of the packages and every folder only they made is gone.
    for deb in "$CLI_DEB" "$GUI_DEB"; do
        while read -r path; do
            [ ! -e "/$path" ] || left+=" /$path"
        done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { path = $6; sub(/^\.\//, "", path); print path }')
    done
    for folder in /usr/share/doc/$CLI_PACKAGE /usr/share/doc/$GUI_PACKAGE; do
        [ ! -e "$folder" ] || left+=" $folder"
    done
    if [ -z "$left" ]; then
        ok "purged: the package list is as before, no file of either package is left"
    else
        fail "left after the purge:$left"
    fi
}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo -n"
fi
if [ -n "$SUDO" ] && ! sudo -n true 2>/dev/null; then
    skipped "install and removal: needs root (or sudo without a password)"
else
    exec 9>/tmp/ostrel-package-check.lock
    flock 9
    install_check
    flock -u 9
fi

echo "== reproducibility =="
# The same sources built again in another folder (a copy of what git tracks, plus new files it does
# not ignore), with the same SOURCE_DATE_EPOCH: the packages must be equal byte for byte.
if [ "${OSTREL_SKIP_REPRODUCIBILITY:-0}" = 1 ]; then
    skipped "reproducibility: OSTREL_SKIP_REPRODUCIBILITY=1"
else
    COPY=$SCRATCH/copy/ostrel-source
    mkdir -p "$COPY"
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
        [ -e "$file" ] && printf '%s\0' "$file"
    done | tar --null -T - -cf - | tar -xf - -C "$COPY"
    # Fresh file times, as a new checkout has: nothing in the packages may depend on them.
    find "$COPY" -exec touch -h {} +
    if "$COPY/scripts/build_package.sh" "$COPY/build-package" >/dev/null; then
        before=$failures
        for deb in "$CLI_DEB" "$GUI_DEB"; do
            again=$COPY/build-package/$(basename "$deb")
            first_sum=$(sha256sum "$deb" | awk '{ print $1 }')
            second_sum=$(sha256sum "$again" 2>/dev/null | awk '{ print $1 }')
            echo "    $first_sum  $deb"
            echo "    ${second_sum:-(missing)}  $again"
            if [ "$first_sum" != "$second_sum" ]; then
                fail "$(basename "$deb") differs between the builds in $BUILD and $COPY/build-package"
                diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") >&2 || true
                mkdir -p "$SCRATCH/first" "$SCRATCH/second"
                dpkg-deb -x "$deb" "$SCRATCH/first" && dpkg-deb -x "$again" "$SCRATCH/second" &&
                    diff -rq "$SCRATCH/first" "$SCRATCH/second" >&2 || true
                rm -rf "$SCRATCH/first" "$SCRATCH/second"
            fi
        done
        [ "$failures" -ne "$before" ] || ok "reproducible: both packages equal byte for byte when built in another folder"
    else
        fail "the second package build in $COPY failed"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "check_package: $failures check(s) failed for $CLI_DEB and $GUI_DEB" >&2
    exit 1
fi
echo "check_package: $CLI_DEB and $GUI_DEB passed every check"
