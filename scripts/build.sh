#!/usr/bin/env bash
# Configures and builds everything into build/ (Release with debug info). The bundle ends up in
# build/bundle: the program brimsolet with lib/ beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
