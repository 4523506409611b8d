#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests that need a display get a virtual
# one (Xvfb) with a session bus, so this works on a machine without a desktop. The tests also
# build the Debian package (build/package/) and, as root, install, use and remove it. A full run
# (no arguments) then builds the core, brimsolet-cli and their tests twice more, under
# ThreadSanitizer and under AddressSanitizer with UndefinedBehaviorSanitizer, and runs them.
# Arguments go to ctest and run the normal build's tests only, e.g. scripts/test.sh -R core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
cd "$build"
if [[ $(id -u) -ne 0 ]]; then
    echo "Not root: package.install, which installs the Debian package on this system and removes" \
        "it again, will be skipped (CI runs it as root; sudo scripts/test.sh -R package runs it)."
fi
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" \
    dbus-run-session -- ctest --output-on-failure --timeout 900 "$@" || status=$?
if (($# == 0)); then
    for sanitizer in thread address; do
        echo "== The core, file and command-line tests under the $sanitizer sanitizer"
        "$root/scripts/sanitize.sh" "$sanitizer" || status=1
    done
fi
exit "$status"
