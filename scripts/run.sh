#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its bundle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
if [[ -x "$build/bundle/brimsolet" ]]; then
    exec "$build/bundle/brimsolet" "$@"
fi
exec "$build/bundle/brimsolet-cli" --help
