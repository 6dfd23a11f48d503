#!/usr/bin/env bash
# Without a display the dialog program says so in one line of its own, names the command-line
# tool, and ends with status 1: no abort, no word from Qt, nothing on standard output, no file.
# usage: no_display_test.sh TESSELIN
set -euo pipefail
gui=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-nodisplay.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "no_display_test: $*" >&2; exit 1; }

tail='; tesselin-cli does the same jobs'
# environment (besides no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)  |  the line expected
cases=(
    "|tesselin: cannot open the display (DISPLAY is not set)$tail"
    "QT_QPA_PLATFORM=xcb|tesselin: cannot open the display (DISPLAY is not set)$tail"
    "DISPLAY=:987654|tesselin: cannot open the display \":987654\"$tail"
    "DISPLAY=unix:987653.0 QT_QPA_PLATFORM=xcb|tesselin: cannot open the display \"unix:987653.0\"$tail"
)
for row in "${cases[@]}"; do
    environment=${row%%|*}
    expected=${row#*|}
    mkdir "$work/cwd"
    status=0
    # shellcheck disable=SC2086 # the environment's words are meant to be split
    (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $environment \
        "$gui" >"$work/stdout" 2>"$work/stderr") || status=$?
    ((status == 1)) || fail "[$environment] status $status, not 1: $(cat "$work/stderr")"
    [[ $(cat "$work/stderr") == "$expected" ]] ||
        fail "[$environment] standard error says: $(cat "$work/stderr")"
    [[ $(wc -l <"$work/stderr") == 1 ]] || fail "[$environment] not one line on standard error"
    [[ ! -s $work/stdout ]] || fail "[$environment] standard output: $(cat "$work/stdout")"
    [[ -z $(ls -A "$work/cwd") ]] || fail "[$environment] left files: $(ls -A "$work/cwd")"
    rm -rf "$work/cwd"
done
# More than the one FILE argument is a usage error, said before any display is opened.
status=0
env -u DISPLAY "$gui" a.gb b.gb >"$work/stdout" 2>"$work/stderr" || status=$?
((status == 2)) || fail "[two arguments] status $status, not 2"
[[ $(cat "$work/stderr") == "usage: tesselin [FILE]" ]] ||
    fail "[two arguments] standard error says: $(cat "$work/stderr")"
[[ ! -s $work/stdout ]] || fail "[two arguments] standard output: $(cat "$work/stdout")"

echo "no_display_test: one line of its own and status 1 wherever no display opens"
