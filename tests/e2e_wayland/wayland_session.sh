#!/usr/bin/env bash
# A Wayland desktop of its own with a seat: the Weston compositor on its X11 back end, in a window
# on an X server of its own (desktop_session.sh), which gives the seat a keyboard and a pointer (its
# headless back end has neither), and the accessibility bus. Runs COMMAND in it with
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR set; DISPLAY stays set for the X server that holds the
# compositor's window (xdotool's keys reach the compositor's seat through it). Ends everything it
# started on exit; when COMMAND fails, shows the desktop's logs and exits with status 1.
# Usage (inside a session bus, e.g. dbus-run-session): wayland_session.sh COMMAND [ARGUMENT...]
set -euo pipefail

source "$(dirname "$0")/../support/desktop_session.sh"
(($# > 0)) || fail "usage: wayland_session.sh COMMAND [ARGUMENT...]"
require_tools weston xdotool
start_desktop

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=x11-backend.so --use-pixman --socket=wayland-e2e --idle-time=0 \
    --width=1600 --height=1000 >"$work/weston.log" 2>&1 &
pids+=($!)
compositor_ready() { [[ -S $XDG_RUNTIME_DIR/wayland-e2e ]]; }
wait_for 20 compositor_ready || fail "weston did not start"
export WAYLAND_DISPLAY=wayland-e2e

start_accessibility_bus
status=0
"$@" || status=$?
((status == 0)) || fail "$* ended with status $status"
