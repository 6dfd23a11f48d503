#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the desktop integration: the two programs,
# their man pages, a launcher entry whose Exec names the installed program without a file field
# code (the program reads no arguments), and its icon in the hicolor theme at every size.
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
[[ $(key Exec) == tesselin ]] || fail "Exec is '$(key Exec)'"
[[ $(key Exec) != *%* ]] || fail "Exec has a field code"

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
