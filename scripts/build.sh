#!/usr/bin/env bash
# Configures and builds everything into build/ as a release: optimised as a distribution builds
# it, so the tests and the package (build/package) see the program users get. The bundle ends up
# in build/bundle: the program brimsolet with lib/ beside it.
# Usage: scripts/build.sh             everything (the benchmarks too)
#        scripts/build.sh TARGET...   only those targets and what they need, e.g. test_programs:
#                                     what the unit and GTK tests need (scripts/test.sh --quick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
# CI builds with BRIMSOLET_WERROR=ON: a warning in the project's own code fails it. Unset, the
# build folder keeps what it was configured with (off at first), so that it is not rebuilt.
options=(-DCMAKE_BUILD_TYPE=Release)
[[ -z ${BRIMSOLET_WERROR:-} ]] || options+=(-DBRIMSOLET_WERROR="$BRIMSOLET_WERROR")
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
targets=()
(($# == 0)) || targets=(--target "$@")
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
