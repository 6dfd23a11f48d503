#!/usr/bin/env bash
# What the package holds and says: its name, control fields and computed dependencies, exactly
# the files of `cmake --install` (man pages compressed, the completion, the copyright file),
# and programs that run from the unpacked files.
# usage: contents_test.sh DEB_DIRECTORY VERSION SOURCE_DIRECTORY BUILD_DIRECTORY
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh" package_contents "$1" "$2"
source_dir=$3 build=$4

# Debian's name for the package file: NAME_VERSION_ARCHITECTURE.deb.
[[ $(basename "$deb") == "tesselin_${version}_$arch.deb" ]] ||
    fail "the package file is $(basename "$deb"), not tesselin_${version}_$arch.deb"

field() { dpkg-deb --field "$deb" "$1"; }
# name | what the field must be (a bash pattern)
fields=(
    "Package|tesselin"
    "Version|$version"
    "Architecture|$arch"
    "Section|text"
    "Priority|optional"
    "Maintainer|?*<?*@?*>"
    "Description|?*"
    "Depends|*libc6 (>= *"
    "Depends|*libstdc++6 (>= *"
    "Depends|*libqt6widgets6 (>= *"
)
for row in "${fields[@]}"; do
    name=${row%%|*} want=${row#*|}
    # shellcheck disable=SC2053 # the right side is a pattern
    [[ $(field "$name" | head -n 1) == $want ]] || fail "$name is '$(field "$name")', not $want"
done
(($(field Description | wc -l) > 3)) || fail "the description has no extended text"

# Every library the programs need comes from a package that Depends names. (ldd finds each as
# the loader does; ldconfig is no tool of a user's PATH.)
depends=$(field Depends)
dpkg-deb -x "$deb" "$scratch/root"
programs=0
for program in "$scratch"/root/usr/bin/*; do
    libraries=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
    [[ -n $libraries ]] || fail "objdump -p finds no library that $program needs"
    resolved=$(ldd "$program") || fail "ldd $program failed"
    for library in $libraries; do
        path=$(awk -v lib="$library" '$1 == lib && $2 == "=>" && !found { print $3; found = 1 }' \
            <<<"$resolved")
        [[ $path == /* ]] || fail "$program needs $library, which this machine does not have"
        owner=
        # dpkg knows a file by the path its package ships, with or without /usr in front.
        for candidate in "$path" "${path#/usr}" "/usr${path}" "$(realpath "$path")"; do
            owner=$(dpkg -S "$candidate" 2>/dev/null | awk -F: 'NR == 1 { print $1 }') && break
        done
        [[ -n $owner ]] || fail "no package of this machine holds $path"
        [[ ", $depends," == *", $owner "* ]] ||
            fail "$(basename "$program") needs $library of $owner, which Depends does not name"
    done
    programs=$((programs + 1))
done
((programs > 0)) || fail "no program's libraries were checked"

# The files are those that `cmake --install` puts in place, no more and no fewer.
cmake --install "$build" --prefix "$scratch/install/usr" >/dev/null
(cd "$scratch/install" && find . ! -type d | sort) >"$scratch/installed"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$scratch/packaged"
diff -u "$scratch/installed" "$scratch/packaged" >&2 ||
    fail "the package's files differ from those of cmake --install (- installed, + packaged)"
for file in usr/bin/tesselin usr/bin/tesselin-cli usr/share/applications/tesselin.desktop \
    usr/share/man/man1/tesselin.1.gz usr/share/man/man1/tesselin-cli.1.gz \
    usr/share/bash-completion/completions/tesselin-cli usr/share/doc/tesselin/copyright \
    usr/share/zsh/vendor-completions/_tesselin-cli \
    usr/share/fish/vendor_completions.d/tesselin-cli.fish \
    usr/share/doc/tesselin/changelog.gz; do
    grep -qx "./$file" "$scratch/packaged" || fail "the package has no $file"
done
grep -q '^\./usr/share/icons/hicolor/[^/]*/apps/tesselin\.\(png\|svg\)$' "$scratch/packaged" ||
    fail "the package has no icon in the hicolor theme"
cmp -s "$scratch/root/usr/share/bash-completion/completions/tesselin-cli" \
    "$build/cli/tesselin-cli.bash" || fail "the packaged completion is not the one the build made"

# Man pages: compressed, and of this version.
pages=0
for page in "$scratch"/root/usr/share/man/man1/*; do
    [[ $page == *.gz ]] || fail "$(basename "$page") is not compressed"
    th=$(gzip -dc "$page" | grep -m 1 '^\.TH ')
    [[ $th == *"\"Tesselin $version\""* ]] || fail "$(basename "$page") says: $th"
    pages=$((pages + 1))
done
((pages > 0)) || fail "no man page was checked"

# The unpacked programs run: the version, and each job on a line of GB text.
cli=$scratch/root/usr/bin/tesselin-cli
[[ $("$cli" --version) == "tesselin-cli $version" ]] || fail "--version says '$("$cli" --version)'"
# input | command and options | output
runs=(
    '\xD6\xD0\xCE\xC4 ab\n|convert|~{VPND~} ab\r\n'
    '~{VPND~} ab\n|convert --lf|\xD6\xD0\xCE\xC4 ab\n'
    '\xD6\xD0\xCE\xC4!\n|format -w 72|\xD6\xD0\xCE\xC4\xA3\xA1\r\n'
)
for row in "${runs[@]}"; do
    IFS='|' read -r input args want <<<"$row"
    # shellcheck disable=SC2059 # the rows' texts are printf formats: they hold escapes
    printf "$input" >"$scratch/in"
    # shellcheck disable=SC2086 # the options are words
    "$cli" $args "$scratch/in" "$scratch/out" || fail "tesselin-cli $args failed"
    # shellcheck disable=SC2059
    printf "$want" >"$scratch/want"
    cmp -s "$scratch/out" "$scratch/want" ||
        fail "tesselin-cli $args of '$input' gave '$(od -An -c "$scratch/out")'"
done
echo "package_contents: $(basename "$deb") holds what cmake --install installs, and runs"
