#!/usr/bin/env bash
# Makes the pictures of docs/: the main dialog, the About box, an outcome's box with its details
# opened, and the desktop's file chooser, at the screen's resolution and at twice it (@2x). Runs
# the real program on a private Xvfb as a user would.
# usage: scripts/screenshot.sh [TESSELIN_BINARY [OUTPUT_DIRECTORY]]
#        (defaults: build/default/ui/tesselin and docs/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
gui=$(realpath "${1:-$root/build/default/ui/tesselin}")
out=$(realpath -m "${2:-$root/docs}")

if [[ -z ${TESSELIN_SCREENSHOT_DISPLAY:-} ]]; then
    # Always a display of our own, so that nothing else is in the pictures.
    exec env -u DISPLAY TESSELIN_SCREENSHOT_DISPLAY=1 "$root/scripts/with-display.sh" "$0" "$gui" "$out"
fi
[[ -n ${DISPLAY:-} ]] || { echo "screenshot: no X server could be started" >&2; exit 1; }
mkdir -p "$out"

wait_window() {
    local ids
    for _ in $(seq 200); do
        ids=$("$@" 2>/dev/null || true)
        [[ -n $ids ]] && { echo "$ids" | head -n 1; return 0; }
        sleep 0.1
    done
    echo "screenshot: no window for: $*" >&2
    return 1
}

work=$(mktemp -d)
cd "$work"
# An input with bytes that no rule takes, so that the outcome offers its details.
printf 'A story of \xd6\xd0\xce\xc4, with GBK bytes \x81\x40 that no rule takes.\r\n' >story.gb
pid=
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# One set of pictures at the screen's resolution, and one at twice it (NAME@2x.png).
for scale in 1 2; do
    suffix=
    ((scale == 1)) || suffix=@2x
    env QT_SCALE_FACTOR=$scale GDK_SCALE=$scale "$gui" >/dev/null 2>&1 &
    pid=$!
    dialog=$(wait_window xdotool search --onlyvisible --pid "$pid")
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    # A control's centre, from its rectangle in dialog units of the 266 x 200 unit window.
    click() {
        xdotool mousemove 0 0
        xdotool mousemove --sync $((X + ($1 * 2 + $3) * WIDTH / (266 * 2))) \
            $((Y + ($2 * 2 + $4) * HEIGHT / (200 * 2))) click 1
    }
    xdotool windowfocus --sync "$dialog"
    xdotool type --delay 5 "story.gb"
    xdotool key Tab
    xdotool type --delay 5 "story.out"
    sleep 0.3
    import -window "$dialog" -strip "$out/main-dialog$suffix.png"

    click 64 10 36 14 # "About"
    about=$(wait_window xdotool search --onlyvisible --name '^About Tesselin$')
    sleep 0.3
    import -window "$about" -strip "$out/about-box$suffix.png"
    xdotool windowfocus --sync "$about" key Escape
    sleep 0.3

    click 175 149 39 14 # "Format": the outcome, with its details opened
    box=$(wait_window sh -c "xdotool search --onlyvisible --name '^Tesselin\$' | grep -vx $dialog")
    xdotool windowfocus --sync "$box" key shift+Tab space
    sleep 0.5
    import -window "$box" -strip "$out/message-details$suffix.png"
    xdotool windowfocus --sync "$box" key Escape
    sleep 0.3

    click 167 37 50 14 # "Browse...": the desktop's own file chooser
    chooser=$(wait_window xdotool search --onlyvisible --name '^Open')
    sleep 0.8
    import -window "$chooser" -strip "$out/file-dialog$suffix.png"
    xdotool windowfocus --sync "$chooser" key Escape
    sleep 0.3

    xdotool windowfocus --sync "$dialog" key Escape
    wait "$pid" || true
    pid=
done
echo "screenshot: wrote the main dialog, About, details and file dialog pictures to $out"
