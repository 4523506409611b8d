#!/usr/bin/env bash
# A desktop of its own for an end-to-end test: an X server on a free display (the server picks it
# through -displayfd), the openbox window manager and, when asked, the accessibility bus. Every
# process it starts, and every one the test adds to `pids`, is ended when the script exits.
#
# Sourced (`source desktop_session.sh`) by a test script, it gives:
#   work                       a temporary folder, removed on exit; *.log in it are shown on failure
#   pids                       the processes to end on exit (add those the test starts)
#   fail MESSAGE               prints the message and the logs, then exits with status 1
#   wait_for SECONDS COMMAND...
#                              runs COMMAND every 0.1 s until it succeeds; fails after SECONDS
#   require_tools TOOL...      fails unless every tool can be found
#   start_desktop              starts the X server and the window manager; exports DISPLAY
#   start_accessibility_bus    starts the accessibility bus (needs the session bus)
# Run as a program (`desktop_session.sh COMMAND [ARGUMENT...]`), it starts the desktop with the
# accessibility bus and runs COMMAND in it; when COMMAND fails, it shows the desktop's logs and
# exits with status 1.
# Either way it must run inside a session bus of its own, e.g. under dbus-run-session.
set -euo pipefail

work=$(mktemp -d)
pids=()

# Ends the processes, the latest started first: TERM, then KILL after 5 s.
_desktop_session_cleanup() {
    local i pid deadline=$((SECONDS + 5))
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap _desktop_session_cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    local f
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

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
    done
}

_window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

_display_answers() { xprop -root >/dev/null 2>&1; }

# _start_x_server: starts Xvfb on a free display and exports DISPLAY; returns 1 if it does not answer.
_start_x_server() {
    # Tests run in parallel: one X server starts at a time, under a lock the server does not inherit.
    local lock_file="${TMPDIR:-/tmp}/brimsolet-desktop-start.lock" lock status=0
    : >>"$lock_file" 2>/dev/null || true
    exec {lock}<"$lock_file"
    flock "$lock"
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" \
        2>>"$work/xvfb.log" {lock}<&- &
    _x_server=$!
    pids+=("$_x_server")
    if wait_for 10 test -s "$work/display"; then
        export DISPLAY=":$(cat "$work/display")"
        wait_for 5 _display_answers || status=1
    else
        status=1
    fi
    exec {lock}<&-
    return "$status"
}

start_desktop() {
    require_tools Xvfb openbox xprop
    # Now and then, with other desktops starting and stopping beside it, a new server answers
    # but the window manager cannot open it; the desktop is then started again.
    local attempt window_manager
    for attempt in 1 2 3; do
        if _start_x_server; then
            unset WAYLAND_DISPLAY
            # Services the session bus starts (the accessibility bus among them, which names its
            # socket after the display) belong to this desktop, not to the test run's display.
            if [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
                dbus-update-activation-environment DISPLAY 2>/dev/null || true
            fi
            openbox --sm-disable >>"$work/openbox.log" 2>&1 &
            window_manager=$!
            pids+=("$window_manager")
            wait_for 10 _window_manager_running && return 0
            echo "attempt $attempt: no window manager on $DISPLAY; the display's sockets:" \
                "$(ls /tmp/.X11-unix 2>&1 | tr '\n' ' ')" >>"$work/openbox.log"
            kill "$window_manager" 2>/dev/null || true
        fi
        kill "$_x_server" 2>/dev/null || true
    done
    fail "no desktop: Xvfb or openbox did not start"
}

# The bus launcher marks the display's root window with the bus's address, so it starts after
# start_desktop.
start_accessibility_bus() {
    require_tools /usr/libexec/at-spi-bus-launcher
    [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] || fail "no session bus (run under dbus-run-session)"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
    pids+=($!)
    unset NO_AT_BRIDGE
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    (($# > 0)) || fail "usage: desktop_session.sh COMMAND [ARGUMENT...]"
    start_desktop
    start_accessibility_bus
    status=0
    "$@" || status=$?
    ((status == 0)) || fail "$* ended with status $status"
fi
