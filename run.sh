#!/usr/bin/env bash
# ./run.sh        install what is missing, build, start the virtual reader and the desktop program on it
#                 (without a display: a headless demonstration with the command-line front end)
# ./run.sh test   install what is missing, build, run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libcli11-dev libgtest-dev libgmock-dev
          binutils fonts-dejavu-core)

install_dependencies() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing build dependencies: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_dir() { # preset -> its build folder
    if [ "$1" = default ]; then echo build; else echo "build-$1"; fi
}

build() { # preset
    cmake --preset "$1" >/dev/null
    cmake --build "$(build_dir "$1")" -j "$JOBS"
}

run_tests() {
    build default
    (cd build && ctest --output-on-failure -j "$JOBS" --timeout 300)
}

run_main() {
    build default
    if [ -x "$ROOT/scripts/demo.sh" ]; then
        exec "$ROOT/scripts/demo.sh"
    fi
    echo "Ports:"
    "$ROOT/build/bin/ostrel" ports || true
}

install_dependencies
case "${1:-}" in
    test) run_tests ;;
    "") run_main ;;
    *) echo "usage: ./run.sh [test]" >&2; exit 2 ;;
esac
