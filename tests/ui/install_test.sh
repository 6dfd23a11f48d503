#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration: the two programs,
# their man pages, a launcher entry that opens one file with the installed program and names the
# file types, those types in the shared MIME database, and the icon in the hicolor theme at
# every size.
# usage: install_test.sh BUILD_DIRECTORY
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/tesselin bin/tesselin-cli share/man/man1/tesselin.1.gz share/man/man1/tesselin-cli.1.gz; do
    [[ -f $prefix/$f ]] || fail "$f was not installed"
done
[[ -x $prefix/bin/tesselin ]] || fail "bin/tesselin is not executable"

desktop=$prefix/share/applications/tesselin.desktop
[[ -f $desktop ]] || fail "no launcher entry"
key() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(head -n 1 "$desktop") == "[Desktop Entry]" ]] || fail "the entry does not start with [Desktop Entry]"
[[ $(key Type) == Application ]] || fail "Type is '$(key Type)'"
[[ $(key Name) == Tesselin ]] || fail "Name is '$(key Name)'"
[[ $(key Categories) == "Utility;TextTools;" ]] || fail "Categories is '$(key Categories)'"
[[ $(key Exec) == "tesselin %f" ]] || fail "Exec is '$(key Exec)'"
[[ $(key MimeType) == "text/x-gb;text/x-hz;" ]] || fail "MimeType is '$(key MimeType)'"

# The types as the desktop's file dialogs and file managers see them: the database built from
# the installed definitions beside the system's own, then files sniffed through GIO.
mime=$prefix/share/mime/packages/tesselin.xml
[[ -f $mime ]] || fail "no file type definitions in share/mime/packages"
if command -v update-mime-database >/dev/null && command -v gio >/dev/null; then
    data=$prefix/data
    mkdir -p "$data/mime/packages"
    cp "$mime" /usr/share/mime/packages/freedesktop.org.xml "$data/mime/packages/"
    XDG_DATA_DIRS=$data update-mime-database "$data/mime" || fail "update-mime-database refused the definitions"
    printf '\xd6\xd0\xce\xc4 GB text\n' >"$prefix/a.gb"
    printf 'HZ text ~{VPND~}\n' >"$prefix/a.hz"
    printf 'A letter in HZ: ~{VPND~}\n' >"$prefix/letter"
    # A Game Boy ROM keeps its own type: its magic at byte 260.
    head -c 260 /dev/zero >"$prefix/rom.gb"
    printf '\xce\xed\x66\x66\xcc\x0d\x00\x0b\x03\x73\x00\x83\x00\x0c\x00\x0d\x00\x08\x11\x1f\x88\x89\x00\x0e' >>"$prefix/rom.gb"
    head -c 200 /dev/zero >>"$prefix/rom.gb"
    for row in a.gb:text/x-gb a.hz:text/x-hz letter:text/x-hz rom.gb:application/x-gameboy-rom; do
        file=${row%%:*}
        type=$(XDG_DATA_DIRS=$data XDG_DATA_HOME=$prefix/none gio info -a standard::content-type \
            "$prefix/$file" | sed -n 's/^ *standard::content-type: //p')
        [[ $type == "${row#*:}" ]] || fail "$file is taken for '$type', not ${row#*:}"
    done
else
    fail "update-mime-database or gio is missing (shared-mime-info, libglib2.0-bin)"
fi

# The icon in the hicolor theme at every size, square and with an alpha channel (PNG colour type
# 6), and as a scalable SVG. A PNG's width, height, bit depth and colour type are at byte 16 on.
for n in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${n}x$n/apps/$(key Icon).png
    [[ -f $icon ]] || fail "the icon '$(key Icon)' is not in hicolor/${n}x$n/apps"
    header=$(od -An -tu1 -j16 -N10 "$icon" | tr -s ' ' | sed 's/^ //')
    expected="0 0 $((n >> 8)) $((n & 255)) 0 0 $((n >> 8)) $((n & 255)) 8 6"
    [[ $header == "$expected" ]] || fail "hicolor/${n}x$n: not an $n x $n RGBA PNG ($header)"
done
svg=$prefix/share/icons/hicolor/scalable/apps/$(key Icon).svg
[[ -f $svg ]] || fail "no scalable icon"
grep -q '<svg' "$svg" || fail "the scalable icon is no SVG"
echo "install_test: launcher entry, icon, programs and man pages installed"
