#!/usr/bin/env bash
# Runs window_memory.py on a desktop of its own (desktop_session.sh) in a session bus of its own.
# Skipped (status 77) unless run as root: only root reads the memory of a program that is not
# dumpable. Usage: window_memory.sh BUNDLE/brimsolet
set -euo pipefail
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIPPED: reading another program's memory needs root (CI runs the tests as root)"
    exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
exec dbus-run-session -- bash "$here/../support/desktop_session.sh" /usr/bin/python3 \
    "$here/window_memory.py" "$1"
