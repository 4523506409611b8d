#!/usr/bin/env bash
# Starts the real bundle on an X server of its own with the openbox window manager and follows
# the window's life as a user sees it: one window titled "brimsolet" with the window manager's
# title bar, centred, then maximised and focused; it refuses sizes below 700 x 700 and keeps that
# limit after events; a second start opens a second, independent window; closing a window
# through the window manager ends its process with status 0; nothing reaches the console.
# Usage: window_e2e.sh BUNDLE/brimsolet   (run it inside a session bus, e.g. dbus-run-session)
set -euo pipefail

program=$1
source "$(dirname "$0")/../support/desktop_session.sh"
require_tools wmctrl xdotool xwininfo
start_desktop

# --- Helpers over the window -------------------------------------------------------------
windows() { xdotool search --onlyvisible --name '^brimsolet$' 2>/dev/null || true; }
window_count_is() { [[ $(windows | grep -c .) -eq $1 ]]; }
state_of() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }
is_maximised() {
    local state
    state=$(state_of "$1")
    [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]]
}
is_not_maximised() { ! is_maximised "$1"; }
is_active() {
    local active
    active=$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')
    [[ $active == 0x* ]] && (($(printf '%d' "$active") == $1))
}
# Prints "x y width height" of the window's client area on the screen.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}
# Whether the window's centre is that of the 1920 x 1080 screen (within the title bar's height).
centre_of() {
    local x y w h
    read -r x y w h < <(geometry "$1")
    echo "$((x + w / 2)),$((y + h / 2))"
}
is_centred() {
    local cx cy
    IFS=, read -r cx cy < <(centre_of "$1")
    ((cx > 930 && cx < 990 && cy > 510 && cy < 570))
}
size_is() { [[ $(geometry "$1" | cut -d' ' -f3-4) == "$2 $3" ]]; }
size_is_not() { ! size_is "$@"; }
minimum_hint_is_700() {
    xprop -id "$1" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 700 by 700'
}
exited() { ! kill -0 "$1" 2>/dev/null; }

# start_instance N: starts the program (with arguments after "--", which name no files) into
# logs N.
start_instance() {
    "$program" -- --some "arguments" >"$work/out$1.log" 2>"$work/err$1.log" &
    pids+=($!)
    last_pid=$!
}

# close_and_expect_zero WINDOW PID: closes the window through the window manager.
close_and_expect_zero() {
    wmctrl -i -c "$1" || fail "wmctrl could not ask to close the window"
    wait_for 10 exited "$2" || fail "the process did not end after its window was closed"
    local status=0
    wait "$2" || status=$?
    ((status == 0)) || fail "the process ended with status $status"
}

# --- First start -------------------------------------------------------------------------
start_instance 1
pid1=$last_pid
wait_for 20 window_count_is 1 || fail "expected one window titled brimsolet, got: $(windows | xargs)"
win1=$(windows)
[[ $(xdotool getwindowpid "$win1") == "$pid1" ]] || fail "the window does not belong to the program"

wait_for 15 is_maximised "$win1" || fail "the window did not end maximised: $(state_of "$win1")"
wait_for 5 is_active "$win1" || fail "the window did not get the focus"
minimum_hint_is_700 "$win1" || fail "the window has no 700 x 700 minimum: $(xprop -id "$win1" WM_NORMAL_HINTS)"
# The window manager draws the title bar (no client-side header bar).
top_frame=$(xprop -id "$win1" _NET_FRAME_EXTENTS | awk -F', ' '{print $3}')
((top_frame > 0)) || fail "the window has no title bar from the window manager"

# Un-maximised, it goes back to where it was shown first: centred on the screen.
wmctrl -i -r "$win1" -b remove,maximized_vert,maximized_horz
wait_for 5 is_not_maximised "$win1" || fail "the window could not be un-maximised"
# The window manager may report the state before it has moved the window back.
wait_for 5 is_centred "$win1" ||
    fail "the window was not centred: its centre is at $(centre_of "$win1")"

# Sizes below 700 x 700 are refused; sizes above it are taken.
xdotool windowsize "$win1" 900 750
wait_for 5 size_is "$win1" 900 750 || fail "the window could not be resized to 900 x 750"
xdotool windowsize "$win1" 300 300
wait_for 5 size_is_not "$win1" 900 750 || fail "the window did not react to a resize to 300 x 300"
read -r x y w h < <(geometry "$win1")
((w >= 700 && h >= 700)) || fail "the window was made ${w} x ${h}"
minimum_hint_is_700 "$win1" || fail "the minimum was lost after the window's events"

# --- A second start opens a second, independent window -----------------------------------
start_instance 2
pid2=$last_pid
wait_for 20 window_count_is 2 || fail "a second start did not open a second window"
win2=$(windows | grep -vx "$win1")
[[ $(xdotool getwindowpid "$win2") == "$pid2" ]] || fail "the second window is not the second process's"

# --- Closing through the window manager ends each process with status 0 ------------------
close_and_expect_zero "$win1" "$pid1"
window_count_is 1 || fail "closing the first window closed the second as well"
close_and_expect_zero "$win2" "$pid2"

for log in out1 err1 out2 err2; do
    [[ ! -s $work/$log.log ]] || fail "the program wrote to the console ($log)"
done
echo "window end-to-end: all checks passed"
