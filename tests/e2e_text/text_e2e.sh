#!/usr/bin/env bash
# Starts the bundle on an X server of its own, with a window manager and the accessibility bus,
# and has text_e2e.py drive the text screen: type a password twice and a text, encrypt, check
# the result with brimsolet-cli when it is given, paste the result back, decrypt, and read the
# output.
# Usage: text_e2e.sh BUNDLE/brimsolet [brimsolet-cli]   (inside a session bus: dbus-run-session)
set -euo pipefail

program=$1
cli=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()

cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log; do
        [[ -s $f ]] && { echo "--- $(basename "$f")" >&2; cat "$f" >&2; }
    done
    exit 1
}

wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

for tool in Xvfb openbox xdotool xprop /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
[[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || fail "no session bus (run under dbus-run-session)"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 10 wm_running || fail "openbox did not start"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
unset NO_AT_BRIDGE

"$program" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

/usr/bin/python3 "$here/text_e2e.py" "$app" "$cli" || fail "the text screen did not behave"
kill -0 "$app" 2>/dev/null || fail "the program ended on its own"
echo "text screen end-to-end: passed"
