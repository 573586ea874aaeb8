#!/usr/bin/env bash
# Builds the Debian packages ostrel and ostrel-terminal as they are released: a build folder of the
# `package` preset (the three programs only, compiled and linked with the flags dpkg-buildflags gives),
# SOURCE_DATE_EPOCH from the last commit, so that two builds of one commit give the same bytes
# wherever they run (file times in the packages clamped to it, the build folder mapped out of the
# binaries). Prints the paths of the two .deb files on stdout, one a line; progress goes to stderr.
# Usage: scripts/build_package.sh [BUILD_DIR]   (default: build-package in the source folder)
# SOURCE_DATE_EPOCH from the environment wins, so a copy of the sources without .git builds the same.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-package}
JOBS=$(nproc 2>/dev/null || echo 2)

for tool in cmake cpack dpkg-buildflags dpkg-parsechangelog; do
    command -v "$tool" >/dev/null || { echo "build_package: $tool not found (run ./run.sh package once)" >&2; exit 2; }
done

# The time every file in the packages carries: the last commit's, else (sources without git) the
# newest changelog entry's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) ||
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$ROOT/packaging/debian/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH

echo "== Debian packages: building in $BUILD (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) ==" >&2
# No compiler launcher: ccache hands the compiler paths rewritten relative to the build folder, which
# end up in the debug information and so in the build ID.
# The technician's guide goes in when it was built (./run.sh test builds it into build/guide from the
# scenario pictures); OSTREL_GUIDE_HTML_DIR names another one.
GUIDE=${OSTREL_GUIDE_HTML_DIR:-$ROOT/build/guide}
[ -f "$GUIDE/index.html" ] || GUIDE=""
cmake -S "$ROOT" -B "$BUILD" --preset package -DCMAKE_CXX_COMPILER_LAUNCHER= -DOSTREL_GUIDE_HTML_DIR="$GUIDE" >&2
cmake --build "$BUILD" -j "$JOBS" >&2

rm -f "$BUILD"/*.deb
cpack_log=$(cd "$BUILD" && cpack -G DEB 2>&1) || {
    echo "$cpack_log" >&2
    echo "build_package: cpack failed" >&2
    exit 1
}
debs=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$cpack_log" | sort)
[ "$(wc -w <<<"$debs")" -ge 1 ] || { echo "$cpack_log" >&2; echo "build_package: cpack named no .deb" >&2; exit 1; }
echo "$debs"
