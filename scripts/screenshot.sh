#!/usr/bin/env bash
# Makes the README's pictures of the main dialog and the About box: runs the real program on a
# private Xvfb, types two file names, opens the About box, and captures both windows.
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

cd "$(mktemp -d)"
"$gui" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

dialog=$(wait_window xdotool search --onlyvisible --pid "$pid")
xdotool windowfocus --sync "$dialog"
xdotool type --delay 5 "story.gb"
xdotool key Tab
xdotool type --delay 5 "story.hz"
sleep 0.3
import -window "$dialog" -strip "$out/main-dialog.png"

# "About" is at 64, 10, size 36 x 14 in dialog units of the 266 x 200 unit window.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --sync $((X + (64 * 2 + 36) * WIDTH / (266 * 2))) \
    $((Y + (10 * 2 + 14) * HEIGHT / (200 * 2))) click 1
about=$(wait_window xdotool search --onlyvisible --name '^About Tesselin$')
sleep 0.3
import -window "$about" -strip "$out/about-box.png"

xdotool windowfocus --sync "$about" key Escape
xdotool windowfocus --sync "$dialog" key Escape
wait "$pid" || true
trap - EXIT
echo "screenshot: wrote $out/main-dialog.png and $out/about-box.png"
