#!/usr/bin/env bash
# One run of the real dialog program as a user makes it, through the X server: the program is
# started with the input file on its command line, as a launcher's "Open with" starts it; the
# user types the output file's name, clicks "Format", confirms the message box and closes the
# dialog with Esc. The output must be what `tesselin-cli format` (width 80, fixed model, GB: the
# dialog's initial values) writes for the same input.
# With --closed=1 the program starts with standard output closed, with --closed=012 without all
# three standard descriptors, and with no argument: the user types both names. Its own files
# (the X connection among them) must not take the descriptors' numbers, and the run goes as
# before.
# usage: end_to_end.sh TESSELIN TESSELIN_CLI [--closed=1|012]    (exit 77: skipped)
set -euo pipefail

gui=$1
cli=$2
closed=none # the standard descriptors the program starts without: none, 1 or 012
(($# < 3)) || closed=${3#--closed=}
if [[ ! $closed =~ ^(none|1|012)$ ]]; then
    echo "usage: end_to_end.sh TESSELIN TESSELIN_CLI [--closed=1|012]" >&2
    exit 2
fi
if [[ -z ${DISPLAY:-} || ${QT_QPA_PLATFORM:-xcb} != xcb ]]; then
    echo "end_to_end: skipped, no X display (run through scripts/with-display.sh)"
    exit 77
fi
for tool in xdotool xprop; do
    command -v $tool >/dev/null || { echo "end_to_end: skipped, $tool is missing"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-e2e.XXXXXX")
pid=
cleanup() {
    if [[ -n $pid ]]; then
        kill "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "end_to_end: $*" >&2
    exit 1
}

# Waits (up to 20 s) for a visible window that the predicate's search finds; prints its id.
wait_window() {
    local ids
    for _ in $(seq 200); do
        ids=$("$@" 2>/dev/null || true)
        if [[ -n $ids ]]; then
            echo "$ids" | head -n 1
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# English words, a long line to reflow, Chinese text (GB2312 中文 repeated), stray punctuation,
# and GBK characters (0x81 0x40) that no formatting rule takes: they go to standard output.
{
    printf 'Tesselin reflows this first paragraph, whose lines are short,\r\n'
    printf 'and joins them into lines of at most eighty columns.\r\n\r\n'
    for _ in $(seq 30); do printf '\xd6\xd0\xce\xc4'; done
    printf '\r\n  An indented line, and ! stray , punctuation, and GBK \x81\x40 too.\r\n'
    # More rejected bytes than a stdio buffer holds, so that they are written during the run.
    for _ in $(seq 2000); do printf '\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40'; done
    printf '\r\n'
} >"$work/in.gb"

case $closed in
    none) "$gui" "$work/in.gb" >"$work/stdout" 2>"$work/stderr" & ;;
    1) "$gui" >&- 2>"$work/stderr" & ;;
    012) "$gui" <&- >&- 2>&- & ;;
esac
pid=$!

dialog=$(wait_window xdotool search --onlyvisible --pid "$pid") ||
    fail "no dialog window appeared"
# The title bar says the application's name; the window's icon comes in every size of the set.
[[ $(xdotool getwindowname "$dialog") == Tesselin ]] ||
    fail "the dialog's title is '$(xdotool getwindowname "$dialog")', not 'Tesselin'"
icons=$(xprop -len 4000000 -id "$dialog" _NET_WM_ICON | sed -n 's/^.*Icon (\([0-9]*\) x [0-9]*):.*$/\1/p' | sort -n | tr '\n' ' ')
[[ $icons == "16 22 24 32 48 64 128 256 " ]] || fail "the window's icon sizes are: $icons"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
[[ $WIDTH -gt 266 && $HEIGHT -gt 200 ]] || fail "dialog is ${WIDTH}x$HEIGHT pixels"

# The input field has the focus when the dialog opens, filled with the file the program was
# started with or typed; Tab goes on to the output field.
xdotool windowfocus --sync "$dialog"
[[ $closed != none ]] && xdotool type --delay 5 "$work/in.gb"
xdotool key Tab
xdotool type --delay 5 "$work/out.gb"

# "Format" is at 175, 149, size 39 x 14 in dialog units of the 266 x 200 unit window.
click_x=$((X + (175 * 2 + 39) * WIDTH / (266 * 2)))
click_y=$((Y + (149 * 2 + 14) * HEIGHT / (200 * 2)))
# --sync waits until the pointer has moved, so it must not be there already from an earlier run.
xdotool mousemove 0 0
xdotool mousemove --sync "$click_x" "$click_y" click 1

# The message box is captioned with the application's name and belongs to the dialog.
find_box() {
    xdotool search --onlyvisible --name '^Tesselin$' | grep -vx "$dialog"
}
box=$(wait_window find_box) || fail "no message box captioned \"Tesselin\" appeared"
owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/^.*window id # //p')
[[ -n $owner && $((owner)) == "$dialog" ]] || fail "the message box is not the dialog's ($owner)"
xdotool windowfocus --sync "$box"
xdotool key Return
for _ in $(seq 100); do
    find_box >/dev/null || break
    sleep 0.1
done
find_box >/dev/null && fail "the message box did not close"

[[ -s $work/out.gb ]] || fail "the dialog wrote no output"
"$cli" format --rejected "$work/cli.rejected" "$work/in.gb" "$work/cli.gb" ||
    fail "tesselin-cli format failed"
cmp "$work/out.gb" "$work/cli.gb" || fail "the dialog's output differs from tesselin-cli format"

# Esc closes the dialog, and with it the program.
xdotool windowfocus --sync "$dialog"
xdotool key Escape
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after Esc"
status=0
wait "$pid" || status=$?
pid=
# The status means nothing to a user, but a sanitizer's report would make it non-zero.
if ((status != 0)); then
    [[ $closed == 012 ]] || cat "$work/stderr" >&2
    fail "the program ended with status $status"
fi
if [[ $closed != none ]]; then
    echo "end_to_end: started without descriptors $closed, the dialog's Format output equals tesselin-cli format"
    exit 0
fi
[[ -s $work/cli.rejected ]] || fail "the input has no rejected bytes, so the check below is void"
cmp "$work/stdout" "$work/cli.rejected" ||
    fail "the dialog's standard output is not the rejected bytes that tesselin-cli reports"
echo "end_to_end: the dialog's Format output equals tesselin-cli format ($(wc -c <"$work/out.gb") bytes)"
