#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, as a user without root would install: the exact layout
# (programs in bin/, the private libraries in lib/brimsolet/ and nowhere else, the desktop files
# and the file managers' right-click actions in share/, translated, and the catalogues in
# share/locale; the prefix's MIME and desktop caches refreshed), then the prefix moved elsewhere
# and used from there: both programs answer
# --version, brimsolet-cli encrypts and decrypts files with odd names, and brimsolet opens its
# window with the application library of the prefix, not of the build's bundle.
# Usage: prefix_install_test.sh BUILD_DIR APP_ID VERSION   (inside a session bus)
set -euo pipefail

build=$1 app_id=$2 version=$3
source "$(dirname "$0")/../support/desktop_session.sh"
require_tools cmake readelf mimetype wmctrl xdotool

# --- The layout --------------------------------------------------------------------------
cmake --install "$build" --prefix "$work/first" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed"
expected="bin/brimsolet
bin/brimsolet-cli
lib/brimsolet/libbrimsolet_app.so
lib/brimsolet/libbrimsolet_engine.so
lib/brimsolet/libscreen_info_plugin.so
lib/brimsolet/libwindow_manager_plugin.so
share/applications/$app_id.desktop
share/bash-completion/completions/brimsolet-cli
share/doc/brimsolet/changelog.gz
share/doc/brimsolet/copyright
share/file-manager/actions/brimsolet-decrypt.desktop
share/file-manager/actions/brimsolet-encrypt.desktop
share/icons/hicolor/scalable/apps/$app_id.svg
share/icons/hicolor/scalable/mimetypes/application-x-pelvar.svg
share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg
share/kio/servicemenus/brimsolet-decrypt.desktop
share/kio/servicemenus/brimsolet-encrypt.desktop
share/locale/ar/LC_MESSAGES/brimsolet.mo
share/locale/de/LC_MESSAGES/brimsolet.mo
share/man/man1/brimsolet-cli.1.gz
share/man/man1/brimsolet.1.gz
share/metainfo/$app_id.metainfo.xml
share/mime/packages/$app_id.xml
share/nautilus-python/extensions/brimsolet.py
share/nemo/actions/brimsolet-decrypt.nemo_action
share/nemo/actions/brimsolet-encrypt.nemo_action"
# Besides the caches that the install refreshes (checked below).
actual=$(cd "$work/first" && find . -type f -o -type l | sed 's|^\./||' |
    grep -v -e '^share/mime/[^p]' -e '^share/applications/mimeinfo.cache$' | LC_ALL=C sort)
[[ $actual == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$actual"))"
# The desktop's files are the translated ones (the templates merged with po/*.po).
for language in de ar; do
    grep -q "^Name\[$language\]=." "$work/first/share/applications/$app_id.desktop" ||
        fail "the installed launcher has no Name[$language]"
    grep -q "<summary xml:lang=\"$language\">" "$work/first/share/metainfo/$app_id.metainfo.xml" ||
        fail "the installed AppStream file has no $language summary"
    grep -q "^Name\[$language\]=." "$work/first/share/nemo/actions/brimsolet-encrypt.nemo_action" ||
        fail "the installed Nemo action has no Name[$language]"
done
for f in "$work"/first/lib/brimsolet/*.so; do
    [[ $(stat -c %a "$f") == 644 ]] || fail "$f is not mode 644"
done
runpath=$(readelf -d "$work/first/bin/brimsolet" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ :$runpath: == *':$ORIGIN/../lib/brimsolet:'* ]] || fail "brimsolet's RUNPATH is '$runpath'"
for f in "$work"/first/bin/brimsolet-cli "$work"/first/lib/brimsolet/*.so; do
    readelf -d "$f" | grep -q "$build" && fail "$f names the build folder"
done

# --- Used from another place ------------------------------------------------------------
mv "$work/first" "$work/moved prefix"
prefix="$work/moved prefix"
# Only the prefix's own libraries: none of the bundle's may be found instead.
resolved=$(ldd "$prefix/bin/brimsolet" | grep brimsolet || true)
[[ $(grep -c "=> $prefix/bin/../lib/brimsolet/" <<<"$resolved") == 3 ]] ||
    fail "brimsolet does not take its libraries from the prefix: $resolved"

for program in brimsolet brimsolet-cli; do
    answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --version) ||
        fail "$program --version failed"
    [[ $answer == "$program $version" ]] || fail "$program --version says '$answer'"
done

mkdir "$work/in" "$work/enc" "$work/dec"
printf 'Passwort für den Test 🗝' >"$work/pw.txt"
printf 'quarterly figures\n' >"$work/in/Отчёт 写真 résumé.txt"
head -c 4097 /dev/urandom >"$work/in/שלום.bin"
"$prefix/bin/brimsolet-cli" encrypt-files --password-file "$work/pw.txt" --write-dir "$work/enc" \
    "$work"/in/* >"$work/encrypt.log" 2>&1 || fail "encrypt-files failed"
"$prefix/bin/brimsolet-cli" decrypt-files --password-file "$work/pw.txt" --write-dir "$work/dec" \
    "$work"/enc/*.pelvar >"$work/decrypt.log" 2>&1 || fail "decrypt-files failed"
diff -r "$work/in" "$work/dec" >/dev/null || fail "the files did not come back as they were"

# The install refreshed the prefix's caches: the desktop knows the type, and its program.
touch "$work/x.pelvar"
type=$(XDG_DATA_HOME="$prefix/share" mimetype --brief "$work/x.pelvar")
[[ $type == application/x-pelvar ]] || fail "the prefix's MIME cache gives '$type' for x.pelvar"
grep -qx "application/x-pelvar=$app_id.desktop;" "$prefix/share/applications/mimeinfo.cache" ||
    fail "the prefix's desktop database does not name brimsolet for .pelvar files"
# The type's name in the MIME database, in German too.
grep -q '<comment xml:lang="de">.*brimsolet' "$prefix/share/mime/application/x-pelvar.xml" ||
    fail "the prefix's MIME database has no German name for the .pelvar type"

# --- The window, with the prefix's application library --------------------------------
start_desktop
# The program makes itself not dumpable, which leaves its /proc/PID/maps to root alone; the
# dynamic linker says what it loads instead, into files of its own (ld.PID).
LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$prefix/bin/brimsolet" >"$work/out.log" 2>"$work/err.log" &
pid=$!
pids+=("$pid")
window_of_pid() { xdotool search --onlyvisible --pid "$pid" --name '^brimsolet$' 2>/dev/null | head -1; }
has_window() { [[ -n $(window_of_pid) ]]; }
wait_for 30 has_window || fail "the installed brimsolet opened no window"
# Every object it loaded, as real paths (the linker names them as it found them: bin/../lib/...).
loaded_objects() {
    sed -n 's/^ *[0-9]*:[[:space:]]*calling init: //p' "$work"/ld.* | sort -u |
        while IFS= read -r object; do realpath -- "$object"; done
}
loaded=$(loaded_objects)
grep -qxF "$(realpath -- "$prefix/lib/brimsolet/libbrimsolet_app.so")" <<<"$loaded" ||
    fail "the window does not run the prefix's application library"
grep -qF "$(realpath -- "$build")/bundle" <<<"$loaded" && fail "the installed brimsolet loaded the bundle"
wmctrl -i -c "$(window_of_pid)"
exited() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 10 exited || fail "brimsolet did not end when its window was closed"
status=0
wait "$pid" || status=$?
((status == 0)) || fail "brimsolet ended with status $status"
[[ ! -s $work/err.log ]] || fail "brimsolet wrote to standard error"
echo "prefix install: all checks passed"
