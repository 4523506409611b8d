#!/usr/bin/env bash
# The Debian package on this machine, as a user gets it: `apt-get install ./brimsolet_*.deb`, then
# the catalogues and the translated launcher in place, the installed brimsolet started from the
# PATH and from its launcher (gtk-launch), its window
# tied to the launcher (X11 class, application id, icon from the theme), the installed
# brimsolet-cli round trip, the .pelvar type known to the desktop with brimsolet as its program,
# the manual pages and the completion found; then `apt-get purge` leaves no file of it behind.
# It changes the system, so it runs as root only (exit 77, skipped, otherwise) and never touches
# a brimsolet that was installed before it.
# Usage: install_test.sh PACKAGE_DIR APP_ID VERSION   (inside a session bus)
set -euo pipefail

package_dir=$1 app_id=$2 version=$3
if [[ $(id -u) -ne 0 ]]; then
    echo "SKIPPED: installing the package needs root; CI runs this test as root."
    exit 77
fi
if dpkg-query -W -f='${Status}' brimsolet 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIPPED: a brimsolet package is already installed here; this test leaves it alone."
    exit 77
fi

source "$(dirname "$0")/../support/desktop_session.sh"
require_tools apt-get dpkg gtk-launch xdg-mime man wmctrl xdotool xprop

packages=("$package_dir"/brimsolet_"$version"_*.deb)
[[ -f ${packages[0]} ]] || fail "no package in $package_dir (the test package.deb builds it)"
deb=$(realpath "${packages[0]}")
desktop_file=/usr/share/applications/$app_id.desktop
export DEBIAN_FRONTEND=noninteractive
apt_get() { apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }

installed=""
remove_package() {
    [[ -n $installed ]] || return 0
    apt_get purge brimsolet >"$work/purge.log" 2>&1 || return 1
    installed=""
}
# Whatever happens, the package does not outlive the test (its windows are closed first).
_install_test_cleanup() {
    local package=$installed
    _desktop_session_cleanup
    [[ -z $package ]] || apt-get -y -qq -o DPkg::Lock::Timeout=300 purge brimsolet >/dev/null 2>&1 ||
        echo "could not remove the package brimsolet: remove it by hand" >&2
}
trap _install_test_cleanup EXIT

# --- Install ------------------------------------------------------------------------------
start=$SECONDS
apt_get install "$deb" >"$work/install.log" 2>&1 || fail "apt-get install $deb failed"
installed=1
echo "installed in $((SECONDS - start)) s"
dpkg-query -L brimsolet >"$work/files.txt"
for path in /usr/bin/brimsolet /usr/bin/brimsolet-cli /usr/lib/brimsolet/libbrimsolet_app.so \
    "$desktop_file" /usr/share/man/man1/brimsolet-cli.1.gz \
    /usr/share/locale/de/LC_MESSAGES/brimsolet.mo /usr/share/locale/ar/LC_MESSAGES/brimsolet.mo; do
    grep -qx "$path" "$work/files.txt" || fail "the package does not hold $path"
done
[[ $(command -v brimsolet) == /usr/bin/brimsolet ]] || fail "brimsolet is not on the PATH"
[[ $(command -v brimsolet-cli) == /usr/bin/brimsolet-cli ]] || fail "brimsolet-cli is not on the PATH"
# Private: not on the system's library path.
ldconfig -p | grep -q brimsolet && fail "the package's libraries are on the system library path"
[[ $(brimsolet --version) == "brimsolet $version" ]] || fail "brimsolet --version: $(brimsolet --version)"
for language in de ar; do
    grep -q "^Comment\[$language\]=." "$desktop_file" || fail "the launcher has no Comment[$language]"
done

# --- brimsolet-cli, the file type, the manual pages, the completion ------------------------
mkdir "$work/in" "$work/enc" "$work/dec"
printf '  a password with spaces and ümlauts\n' >"$work/pw.txt"
printf 'Grüße aus dem Paket\n' >"$work/in/x"
head -c 65537 /dev/urandom >"$work/in/مرحبا 😀.bin"
brimsolet-cli encrypt-files --password-file "$work/pw.txt" --write-dir "$work/enc" "$work"/in/* \
    >"$work/cli.log" 2>&1 || fail "the installed brimsolet-cli could not encrypt"
brimsolet-cli decrypt-files --password-file "$work/pw.txt" --write-dir "$work/dec" \
    "$work"/enc/*.pelvar >>"$work/cli.log" 2>&1 || fail "the installed brimsolet-cli could not decrypt"
diff -r "$work/in" "$work/dec" >/dev/null || fail "the files did not come back as they were"

type=$(cd "$work/enc" && xdg-mime query filetype x.pelvar)
[[ $type == application/x-pelvar ]] || fail "xdg-mime gives '$type' for x.pelvar"
handler=$(xdg-mime query default application/x-pelvar)
[[ $handler == "$app_id.desktop" ]] || fail "the program for .pelvar files is '$handler'"
for page in brimsolet brimsolet-cli; do
    [[ $(man -w "$page") == /usr/share/man/man1/$page.1.gz ]] || fail "man -w $page: $(man -w "$page")"
done
bash -c 'source /usr/share/bash-completion/completions/brimsolet-cli && complete -p brimsolet-cli' \
    >/dev/null || fail "the bash completion does not load"

# --- The window, started from the PATH and from the launcher ------------------------------
start_desktop
# The desktop's icon theme finds the icons (its cache refreshed by the package's triggers).
for icon in "$app_id" "$app_id-symbolic" application-x-pelvar; do
    found=$(/usr/bin/python3 -c 'import sys, gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk
info = Gtk.IconTheme.get_default().lookup_icon(sys.argv[1], 48, 0)
print(info.get_filename() if info else "")' "$icon" 2>&1) || true
    [[ $found == /usr/share/icons/hicolor/*/$icon.svg ]] || fail "the icon theme finds '$found' for $icon"
done
program_windows() { xdotool search --onlyvisible --name '^brimsolet$' 2>/dev/null || true; }
window_count_is() { [[ $(program_windows | grep -c .) -eq $1 ]]; }
exited() { ! kill -0 "$1" 2>/dev/null; }
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")

# check_window WINDOW: the window as a desktop shell matches it with the launcher.
check_window() {
    local pid
    pid=$(xdotool getwindowpid "$1")
    [[ $(readlink "/proc/$pid/exe") == /usr/bin/brimsolet ]] || fail "the window is not the installed program's"
    grep -q /usr/lib/brimsolet/libbrimsolet_app.so "/proc/$pid/maps" ||
        fail "the installed program does not run the installed application library"
    xprop -id "$1" WM_CLASS | grep -q "= \"$wm_class\", " ||
        fail "WM_CLASS $(xprop -id "$1" WM_CLASS) does not begin with StartupWMClass $wm_class"
    xprop -id "$1" _GTK_APPLICATION_ID | grep -q "= \"$app_id\"$" ||
        fail "the window's application id is not $app_id: $(xprop -id "$1" _GTK_APPLICATION_ID)"
    # Without the installed icon the toolkit shows its own "missing" picture; ours is the one
    # with large areas of the padlock's blue (#3584e4, opaque).
    local blue
    blue=$(xprop -id "$1" -notype -f _NET_WM_ICON 32c '=$0+\n' _NET_WM_ICON | tr ',' '\n' |
        grep -c "^ *$((0xff3584e4))\$" || true)
    ((blue > 100)) || fail "the window does not show the installed icon ($blue blue pixels)"
}

# close WINDOW: closes it through the window manager; its process ends with status 0.
close() {
    local pid
    pid=$(xdotool getwindowpid "$1")
    wmctrl -i -c "$1"
    wait_for 10 exited "$pid" || fail "brimsolet did not end when its window was closed"
}

brimsolet >"$work/out.log" 2>"$work/err.log" &
pids+=($!)
wait_for 30 window_count_is 1 || fail "the installed brimsolet opened no window"
window=$(program_windows)
check_window "$window"
close "$window"
status=0
wait "${pids[-1]}" || status=$?
((status == 0)) || fail "brimsolet ended with status $status"
[[ ! -s $work/err.log ]] || fail "brimsolet wrote to standard error"

gtk-launch "$app_id" >"$work/launch.log" 2>&1 || fail "gtk-launch $app_id failed"
wait_for 30 window_count_is 1 || fail "gtk-launch $app_id opened no window"
window=$(program_windows)
pids+=("$(xdotool getwindowpid "$window")")
check_window "$window"
close "$window"

# --- Remove -------------------------------------------------------------------------------
start=$SECONDS
remove_package || fail "apt-get purge brimsolet failed"
echo "removed in $((SECONDS - start)) s"
dpkg-query -W -f='${Status}' brimsolet 2>/dev/null | grep -q 'ok installed' &&
    fail "the package is still installed"
left=()
while read -r path; do
    # Folders that other packages share (/usr/share/man/man1, ...) stay; everything of ours goes.
    [[ -d $path ]] && ! [[ $path == */brimsolet || $path == */brimsolet/* ]] && continue
    [[ -e $path || -L $path ]] && left+=("$path")
done <"$work/files.txt"
((${#left[@]} == 0)) || fail "left after purge: ${left[*]}"
type=$(cd "$work/enc" && xdg-mime query filetype x.pelvar)
[[ $type != application/x-pelvar ]] || fail "the desktop still knows the .pelvar type after removal"
echo "package install: all checks passed"
