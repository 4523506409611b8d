#!/usr/bin/env bash
# Builds the Debian package brimsolet_<version>_<architecture>.deb into build/package/ with CPack,
# from the install rules of the build tree, and prints its path.
#   scripts/package.sh             builds first (scripts/build.sh), then packages
#   scripts/package.sh --no-build  packages what build/ holds (the tests use this)
# Install it with `sudo apt-get install ./build/package/brimsolet_*.deb`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
out="$build/package"

case "${1:-}" in
    --no-build) ;;
    "") "$root/scripts/build.sh" ;;
    *) echo "usage: scripts/package.sh [--no-build]" >&2; exit 2 ;;
esac
[[ -f $build/CPackConfig.cmake ]] || { echo "no build in $build: run scripts/build.sh" >&2; exit 1; }

mkdir -p "$out"
rm -rf "$out/_CPack_Packages" "$out"/brimsolet_*.deb
if ! (cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    exit 1
fi
packages=("$out"/brimsolet_*.deb)
[[ -f ${packages[0]} ]] || { cat "$out/cpack.log" >&2; echo "cpack made no package" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
echo "${packages[0]}"
