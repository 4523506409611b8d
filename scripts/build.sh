#!/usr/bin/env bash
# Configures and builds everything into build/ (Release with debug info). The bundle ends up in
# build/bundle: the program brimsolet with lib/ beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
# CI builds with BRIMSOLET_WERROR=ON: a warning in the project's own code fails it.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRIMSOLET_WERROR="${BRIMSOLET_WERROR:-OFF}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
