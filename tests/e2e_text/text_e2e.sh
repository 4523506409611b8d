#!/usr/bin/env bash
# Starts the bundle on an X server of its own, with a window manager and the accessibility bus,
# and has text_e2e.py drive the text screen: read a message and the About text found by their
# roles, type a password twice and a text, encrypt, check the result with brimsolet-cli when it
# is given, paste the result back, decrypt, and read the output; screenshots go to SCREENSHOTS.
# Usage: text_e2e.sh BUNDLE/brimsolet SCREENSHOTS [brimsolet-cli]
#        (inside a session bus: dbus-run-session)
set -euo pipefail

program=$1
shots=$2
cli=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/desktop_session.sh"
require_tools xdotool
start_desktop
start_accessibility_bus

"$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

/usr/bin/python3 "$here/text_e2e.py" "$app" "$shots" "$cli" || fail "the text screen did not behave"
kill -0 "$app" 2>/dev/null || fail "the program ended on its own"
echo "text screen end-to-end: passed"
