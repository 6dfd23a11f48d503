#!/usr/bin/env bash
# Installs the Debian 12 packages that one purpose needs, and only those missing.
# Idempotent: when everything is present it touches neither apt nor the network.
#
#   scripts/install-deps.sh PURPOSE...
#       run      build the programs and start the dialog (./run.sh)
#       corpus   make the benchmark corpus (bench/make-corpus.sh)
#       package  make the Debian package (scripts/package.sh)
#       test     everything ./test.sh builds and runs (run, corpus and package included)
#       bench    the benchmark and its peers (bench/run.sh)
set -euo pipefail

usage() {
    echo "usage: scripts/install-deps.sh run|corpus|package|test|bench..." >&2
    exit 2
}

# packages_for PURPOSE: the packages of PURPOSE, one a line.
packages_for() {
    case $1 in
    build)
        # the compiler, the build and the scanner generator; the parallel engine's pipeline;
        # the ACL that a replaced output keeps; Unicode's categories (characters that combine)
        printf '%s\n' g++ cmake ninja-build re2c libtbb-dev libacl1-dev libutf8proc-dev
        ;;
    run)
        packages_for build
        # the dialog: Qt Widgets and Svg (the xcb platform plugin comes with qt6-base-dev and
        # needs nothing more in Qt 6.4), the desktop's own file dialog, a CJK font, the dialog's
        # font
        printf '%s\n' qt6-base-dev qt6-svg-dev qt6-gtk-platformtheme
        printf '%s\n' fonts-wqy-microhei fonts-dejavu-core
        ;;
    corpus)
        # Chinese man pages and fortunes rendered to text; the zh_TW message catalogs rendered
        # to text (msgunfmt, msgexec)
        printf '%s\n' manpages-zh fortunes-zh man-db groff-base bsdextrautils python3 gettext
        ;;
    package)
        # dpkg-buildflags, and dpkg-shlibdeps, which computes the package's dependencies
        printf '%s\n' dpkg-dev
        ;;
    test)
        packages_for run
        packages_for corpus
        packages_for package
        # the C++ tests; bash-completion, zsh and fish for the tests of tesselin-cli's
        # generated completions
        printf '%s\n' libgtest-dev bash-completion zsh fish
        # the Chinese message catalogs rendered to text (msgunfmt); gettext, gettext-base,
        # coreutils, tar, sed, grep, dpkg, apt and findutils ship zh_CN and zh_TW catalogs
        printf '%s\n' gettext
        # a display server for the dialogs' real windows; end-to-end runs and screenshots of
        # the dialogs; the pictures rendered from their sources
        printf '%s\n' xvfb xauth xdotool x11-utils imagemagick librsvg2-bin
        # the desktop's file types of an install (update-mime-database, gio)
        printf '%s\n' shared-mime-info libglib2.0-bin
        # the package's checks and the throwaway Debian root it is installed into
        printf '%s\n' lintian debootstrap
        # fuzzing and the sanitizer build
        printf '%s\n' clang libclang-rt-14-dev
        # the functions' lengths in the engine's sources (scripts/function-lengths.py)
        printf '%s\n' universal-ctags
        ;;
    bench)
        packages_for build
        packages_for corpus
        # the peers (uconv, piconv), GNU time for peak memory, Google Benchmark
        printf '%s\n' icu-devtools perl time libbenchmark-dev
        ;;
    esac
}

(($# > 0)) || usage
packages=()
for purpose in "$@"; do
    case $purpose in
    run | corpus | package | test | bench) ;;
    *) usage ;;
    esac
    mapfile -t -O "${#packages[@]}" packages < <(packages_for "$purpose")
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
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
