#!/usr/bin/env bash
# Under Wayland a desktop shell ties a window to its launcher by the window's app id, which must
# be the launcher's name (APP_ID.desktop). The toolkit would name the window by the program name;
# this starts the program on a headless Weston compositor with the client's protocol log and
# checks that the last app id sent before the window's first frame is APP_ID.
# Usage: wayland_app_id_test.sh BUNDLE/brimsolet APP_ID   (inside a session bus)
set -euo pipefail

program=$1 app_id=$2
source "$(dirname "$0")/../support/desktop_session.sh"
require_tools weston

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --socket=wayland-test --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
compositor_ready() { [[ -S $XDG_RUNTIME_DIR/wayland-test ]]; }
wait_for 20 compositor_ready || fail "weston did not start"

# The protocol log goes to standard error; it holds no secret (no text is typed here).
WAYLAND_DISPLAY=wayland-test GDK_BACKEND=wayland WAYLAND_DEBUG=client \
    "$program" >/dev/null 2>"$work/protocol" &
pids+=($!)
first_frame() { grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$work/protocol"; }
wait_for 30 first_frame || fail "the window drew no frame on the compositor"

sent=$(sed '/wl_surface@[0-9]*\.attach(wl_buffer/q' "$work/protocol" |
    sed -n 's/.*xdg_toplevel@[0-9]*\.set_app_id("\(.*\)").*/\1/p' | tail -1)
[[ $sent == "$app_id" ]] || fail "the window's app id at its first frame is '$sent', not $app_id"
echo "wayland app id: $sent"

# Opened with files, on the file screen, under a compositor whose seat has no pointer (headless
# Weston): no critical warning about the missing pointer (tooltips would ask for it). GTK's own
# start-up warns about the missing keyboard (gtk_init, before the program runs); that is GTK's.
printf 'x' >"$work/Отчёт.txt.pelvar"
WAYLAND_DISPLAY=wayland-test GDK_BACKEND=wayland WAYLAND_DEBUG=client \
    "$program" "$work/Отчёт.txt.pelvar" >/dev/null 2>"$work/files.protocol" &
pids+=($!)
files_frame() { grep -q 'wl_surface@[0-9]*\.attach(wl_buffer' "$work/files.protocol"; }
wait_for 30 files_frame || fail "the file screen drew no frame on the compositor"
sleep 2
if grep 'CRITICAL' "$work/files.protocol" | grep -q -v 'gdk_seat_get_keyboard'; then
    grep 'CRITICAL' "$work/files.protocol" | grep -v 'gdk_seat_get_keyboard' >&2
    fail "critical warnings on the file screen under a compositor without a pointer"
fi
echo "file screen without a pointer: no critical warning of the program's"
