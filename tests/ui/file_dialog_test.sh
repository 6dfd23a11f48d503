#!/usr/bin/env bash
# The input file picked with "Browse..." in the real program, through the X server, as a user
# picks it: with --desktop the program is started as on a desktop that set nothing, and must
# open GTK's own file chooser (the platform theme it names where Qt's gtk3 theme is installed);
# with --qt a theme without dialogs is named, and Qt's own file dialog is the fallback. Either
# way the path typed into the chooser fills the input field: the Format run that follows writes
# what `tesselin-cli format` writes, and no settings file is left in HOME (GTK's chooser adds the
# file to the desktop's list of recent files, as every GTK program does: that list is no setting).
# usage: file_dialog_test.sh TESSELIN TESSELIN_CLI --desktop|--qt    (exit 77: skipped)
set -euo pipefail

gui=$(realpath "$1")
cli=$(realpath "$2")
mode=${3:-}
[[ $mode == --desktop || $mode == --qt ]] || { echo "usage: file_dialog_test.sh TESSELIN TESSELIN_CLI --desktop|--qt" >&2; exit 2; }
if [[ -z ${DISPLAY:-} || ${QT_QPA_PLATFORM:-xcb} != xcb ]]; then
    echo "file_dialog_test: skipped, no X display (run through scripts/with-display.sh)"
    exit 77
fi
for tool in xdotool xprop; do
    command -v $tool >/dev/null || { echo "file_dialog_test: skipped, $tool is missing"; exit 77; }
done
plugins=$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
if [[ $mode == --desktop && ! -f $plugins/platformthemes/libqgtk3.so ]]; then
    echo "file_dialog_test: skipped, Qt's gtk3 platform theme is not installed (qt6-gtk-platformtheme)"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-filedialog.XXXXXX")
pid=
cleanup() {
    [[ -z $pid ]] || kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "file_dialog_test: $mode: $*" >&2; cat "$work/stderr" >&2 2>/dev/null; exit 1; }
wait_window() {
    local ids
    for _ in $(seq 200); do
        ids=$("$@" 2>/dev/null || true)
        if [[ -n $ids ]]; then echo "$ids" | head -n 1; return 0; fi
        sleep 0.1
    done
    return 1
}

# Typing goes where the keyboard is: gives it to the window, waits until the window system has,
# and a moment more for the program to put it in the window's focused field.
focus() {
    xdotool windowfocus --sync "$1"
    for _ in $(seq 100); do
        [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]] && break
        sleep 0.1
    done
    [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]] || fail "window $1 never got the keyboard"
    sleep 0.5
}

mkdir "$work/home"
printf 'Picked with the file dialog, \xd6\xd0\xce\xc4 and words.\r\n' >"$work/in.gb"
environment=(env -u QT_QPA_PLATFORMTHEME -u GSETTINGS_BACKEND -u XDG_CURRENT_DESKTOP
             HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
             XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache")
[[ $mode == --qt ]] && environment+=(QT_QPA_PLATFORMTHEME=generic)
(cd "$work" && exec "${environment[@]}" "$gui" >/dev/null 2>"$work/stderr") &
pid=$!

dialog=$(wait_window xdotool search --onlyvisible --pid "$pid") || fail "no dialog window appeared"
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# A control's centre, from its rectangle in dialog units of the 266 x 200 unit window.
click() {
    xdotool mousemove 0 0
    xdotool mousemove --sync $((X + ($1 * 2 + $3) * WIDTH / (266 * 2))) \
        $((Y + ($2 * 2 + $4) * HEIGHT / (200 * 2))) click 1
}
click 167 37 50 14 # the input's "Browse..."
chooser=$(wait_window xdotool search --onlyvisible --name '^Open') || fail "no Open dialog appeared"
role=$(xprop -id "$chooser" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/^.*= "\(.*\)"$/\1/p')
if [[ $mode == --desktop ]]; then
    [[ $role == GtkFileChooserDialog ]] || fail "the Open dialog is not GTK's file chooser (role '$role')"
else
    [[ $role != GtkFileChooserDialog ]] || fail "GTK's file chooser opened where Qt's was expected"
fi
# Both dialogs open in the program's current folder, $work: the file's own name picks it, with
# no folder for a completer to offer in its place.
focus "$chooser"
xdotool type --delay 20 "in.gb"
sleep 0.5
xdotool key Return
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Open' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Open' >/dev/null 2>&1 && fail "the Open dialog did not close"

focus "$dialog"
click 104 58 58 12 # the output field
sleep 0.3
xdotool type --delay 5 "$work/out.gb"
click 175 149 39 14 # "Format"
find_box() { xdotool search --onlyvisible --name '^Tesselin$' | grep -vx "$dialog"; }
box=$(wait_window find_box) || fail "no message box appeared"
xdotool windowfocus --sync "$box"
xdotool key Return
sleep 0.3
xdotool windowfocus --sync "$dialog"
xdotool key Escape
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end after Esc"
pid=

[[ -s $work/out.gb ]] || fail "no output: the picked file did not reach the input field ($(cat "$work/stderr"))"
"$cli" format "$work/in.gb" "$work/cli.gb" || fail "tesselin-cli format failed"
cmp "$work/out.gb" "$work/cli.gb" || fail "the output differs from tesselin-cli format"
left=$(find "$work/home" -type f ! -path "$work/home/.local/share/recently-used.xbel")
[[ -z $left ]] || fail "settings were written: $left"
echo "file_dialog_test: $mode: the file picked in the ${role:-Qt} dialog was formatted"
