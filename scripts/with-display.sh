#!/usr/bin/env bash
# Runs a command with an X display for the dialogs and their tests.
# With DISPLAY unset it starts a private Xvfb (no access control, no TCP), exports DISPLAY and
# QT_QPA_PLATFORM=xcb, runs the command and stops the server again. Where no X server can run,
# the command gets Qt's offscreen platform instead: the end-to-end runs, which drive the X
# server, then skip themselves (exit 77), and the dialog tests fail, for they need real windows.
# An XDG_RUNTIME_DIR of mode 0700 is made when the environment has no usable one.
# Not xvfb-run: killed with SIGTERM (as CTest does at a timeout) it leaves its Xvfb and auth
# directory behind, it picks the display number by probing lock files where -displayfd lets the
# server choose, and it has no fallback for machines where no X server can run.
set -euo pipefail

if (($# == 0)); then
    echo "usage: with-display.sh COMMAND [ARGUMENT...]" >&2
    exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/with-display.XXXXXX")
xvfb_pid=
cleanup() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

runtime_ok() {
    [[ -n ${XDG_RUNTIME_DIR:-} && -d $XDG_RUNTIME_DIR && -O $XDG_RUNTIME_DIR ]] &&
        [[ $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]]
}
if ! runtime_ok; then
    mkdir -m 0700 "$scratch/runtime"
    export XDG_RUNTIME_DIR=$scratch/runtime
fi

if [[ -z ${DISPLAY:-} ]]; then
    if command -v Xvfb >/dev/null; then
        # Xvfb picks a free display number and writes it to the file once it accepts clients.
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp -noreset \
            3>"$scratch/display" 2>"$scratch/xvfb.log" &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [[ -s $scratch/display ]] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    if [[ -s $scratch/display ]]; then
        DISPLAY=":$(tr -d '[:space:]' <"$scratch/display")"
        export DISPLAY
        export QT_QPA_PLATFORM=xcb
    else
        echo "with-display: no X server could be started; using Qt's offscreen platform" >&2
        [[ -s $scratch/xvfb.log ]] && sed 's/^/with-display: Xvfb: /' "$scratch/xvfb.log" >&2
        xvfb_pid=
        export QT_QPA_PLATFORM=offscreen
    fi
else
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
fi

status=0
"$@" || status=$?
exit "$status"
