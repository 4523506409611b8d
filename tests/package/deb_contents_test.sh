#!/usr/bin/env bash
# What the Debian package holds, read without installing it (so for every user, not root alone):
# a catalogue for every language of po/LINGUAS in /usr/share/locale, and the desktop's files as
# they were merged with them: the launcher with every language's Name and Comment, the AppStream
# file with every language's summary and description, the file type's name in every language.
# Usage: deb_contents_test.sh PACKAGE SOURCE_DIR APP_ID
set -euo pipefail

deb=$1 source_dir=$2 app_id=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -f $deb ]] || fail "no package $deb (the test package.deb builds it)"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t) || fail "dpkg-deb cannot read $deb"
# show PATH: the content of the file at PATH in the package, read whole before any grep sees it
# (a grep -q that stops at its first match would otherwise break the pipe under pipefail).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb --fsys-tarfile "$deb" >"$scratch/package.tar" || fail "dpkg-deb cannot read $deb"
show() { tar -xOf "$scratch/package.tar" ".$1"; }
contains() { show "$1" >"$scratch/file" && grep -qa -- "$2" "$scratch/file"; }

languages=$(grep -v '^#' "$source_dir/po/LINGUAS" | grep .)
[[ -n $languages ]] || fail "po/LINGUAS names no language"
for language in $languages; do
    mo=/usr/share/locale/$language/LC_MESSAGES/brimsolet.mo
    grep -qx "\.$mo" <<<"$files" || fail "the package does not hold $mo"
    # A real catalogue: the launcher's texts are in it.
    contains "$mo" 'Encrypt and decrypt texts and files with a password' ||
        fail "$mo lacks the launcher's texts"
    for key in Name GenericName Comment Keywords; do
        contains "/usr/share/applications/$app_id.desktop" "^$key\[$language\]=." ||
            fail "the packaged launcher has no ${key}[$language]"
    done
    metainfo=$(show "/usr/share/metainfo/$app_id.metainfo.xml")
    grep -q "<summary xml:lang=\"$language\">" <<<"$metainfo" ||
        fail "the packaged AppStream file has no $language summary"
    (($(grep -c "<p xml:lang=\"$language\">" <<<"$metainfo") >= 2)) ||
        fail "the packaged AppStream file has no $language description"
    contains "/usr/share/mime/packages/$app_id.xml" "<comment xml:lang=\"$language\">" ||
        fail "the packaged file type has no $language name"
done
# No catalogue but the project's own, and no test-only one (x-pseudo).
others=$(grep '^\./usr/share/locale/.*\.mo$' <<<"$files" | grep -v '/LC_MESSAGES/brimsolet\.mo$' || true)
[[ -z $others ]] || fail "unexpected catalogues: $others"
grep -q '/x-pseudo/' <<<"$files" && fail "the package holds the test-only pseudo-translation"
echo "package contents: $(wc -w <<<"$languages") languages, all checks passed"
