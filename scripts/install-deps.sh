#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, and only those missing.
# Idempotent: when everything is present it touches neither apt nor the network.
set -euo pipefail

packages=(
    # build
    g++ cmake ninja-build re2c
    # the parallel engine's pipeline
    libtbb-dev
    # tests; bash-completion for the test of tesselin-cli's completion, fortunes-zh for the
    # corpus slice of the test of -j
    libgtest-dev bash-completion fortunes-zh
    # the tests of the generated zsh and fish completions
    zsh fish
    # a replaced output keeps its ACL
    libacl1-dev
    # dialogs: Qt Widgets and QtTest (the xcb platform plugin comes with qt6-base-dev and needs
    # nothing more in Qt 6.4), a display server for real windows, a CJK font, the dialog font
    qt6-base-dev qt6-svg-dev xvfb xauth fonts-wqy-microhei fonts-dejavu-core
    # the desktop's file types (update-mime-database, gio) and its own file dialog
    shared-mime-info libglib2.0-bin qt6-gtk-platformtheme
    # end-to-end runs and screenshots of the dialogs; the pictures rendered from their sources
    xdotool x11-utils imagemagick librsvg2-bin
    # the Debian package (dpkg-shlibdeps computes its dependencies), its checks and the
    # throwaway Debian root it is installed into
    dpkg-dev lintian debootstrap
    # fuzzing and the sanitizer build
    clang libclang-rt-14-dev
    # the benchmark corpus (bench/make-corpus.sh), on whose 1 MiB files the tests compare the
    # fast paths with the automaton alone: Chinese man pages and fortunes rendered to text
    manpages-zh fortunes-zh man-db groff-base bsdextrautils python3
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo=()
if ((EUID != 0)); then
    # Without root, only a sudo that needs no password can install (never a prompt: CI has no
    # terminal); otherwise say what is missing and how to install it.
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo=(sudo -n)
    else
        echo "install-deps: missing packages: ${missing[*]}" >&2
        echo "install-deps: install them as root, then run this again:" >&2
        echo "    apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
