#!/usr/bin/env bash
# The package installed as a user installs it, on a machine that has nothing else: a throwaway
# Debian root made with debootstrap from this machine's own Debian mirror, `apt install` of the
# package inside it (apt fetches the dependencies the package names), then the installed
# programs run there, and the package removed again.
# usage: install_test.sh DEB_DIRECTORY VERSION
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh" package_install "$1" "$2"
((EUID == 0)) || skip "making a Debian root and entering it with chroot needs root"
# debootstrap and chroot are administrators' tools, in sbin, which root's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin
command -v debootstrap >/dev/null || skip "debootstrap is not installed"
# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "${VERSION_CODENAME-}")
[[ -n $codename ]] || skip "this machine's release has no code name"
mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
    awk -v release="$codename" '$1 == release && !found { print $2; found = 1 }')
[[ -n $mirror ]] || skip "apt has no source for $codename (run apt-get update)"

root=$scratch/root
# Nothing is mounted in the root by this test; should debootstrap leave a mount behind, it is
# taken down before the root is removed, and a root that still has one is left in place.
cleanup() {
    local mount
    for mount in $(awk -v root="$root/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r); do
        umount --lazy "$mount" || true
    done
    if grep -q " $root/" /proc/mounts; then
        echo "package_install: $root still has mounts; left in place" >&2
    else
        rm -rf --one-file-system "$scratch"
    fi
}
trap cleanup EXIT

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C "$@"; }

if ! debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1; then
    if grep -qiE "couldn't download|failed getting release|temporary failure|could not resolve" \
        "$scratch/debootstrap.log"; then
        skip "debootstrap could not reach $mirror: $(grep -m 1 -iE '^E:' "$scratch/debootstrap.log")"
    fi
    tail -n 20 "$scratch/debootstrap.log" >&2
    fail "debootstrap failed"
fi

cp "$deb" "$root/tmp/"
export DEBIAN_FRONTEND=noninteractive
in_root apt-get update -q >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log" >&2
    fail "apt-get update failed in the Debian root"
}
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "/tmp/$(basename "$deb")" >>"$scratch/apt.log" 2>&1 </dev/null || {
    tail -n 30 "$scratch/apt.log" >&2
    fail "apt install of the package failed"
}

[[ $(in_root dpkg-query -W -f '${Status} ${Version}' tesselin) == "install ok installed $version" ]] ||
    fail "dpkg says: $(in_root dpkg-query -W -f '${Status} ${Version}' tesselin)"
[[ $(in_root tesselin-cli --version) == "tesselin-cli $version" ]] ||
    fail "the installed tesselin-cli --version says '$(in_root tesselin-cli --version)'"
printf '\xD6\xD0\xCE\xC4 ab\n' >"$root/tmp/in.gb"
in_root tesselin-cli convert /tmp/in.gb /tmp/out.hz || fail "the installed tesselin-cli failed"
[[ $(od -An -c "$root/tmp/out.hz" | tr -s ' ') == " ~ { V P N D ~ } a b \r \n" ]] ||
    fail "the installed tesselin-cli wrote '$(od -An -c "$root/tmp/out.hz")'"
# The dialog cannot open a window here, but every library it needs came with the package.
missing=$(in_root ldd /usr/bin/tesselin | grep 'not found' || true)
[[ -z $missing ]] || fail "the installed tesselin lacks libraries: $missing"

# The file types, as a desktop's "Open with" finds them: the tools a desktop brings, then the
# type of a file of each kind and the program that opens it.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    xdg-utils libfile-mimeinfo-perl desktop-file-utils >>"$scratch/apt.log" 2>&1 </dev/null || {
    tail -n 30 "$scratch/apt.log" >&2
    fail "installing the desktop's file type tools failed"
}
printf '\xD6\xD0\xCE\xC4\n' >"$root/tmp/a.gb"
printf 'A letter ~{VPND~}\n' >"$root/tmp/letter"
for row in /tmp/a.gb:text/x-gb /tmp/out.hz:text/x-hz /tmp/letter:text/x-hz; do
    file=${row%%:*}
    type=$(in_root xdg-mime query filetype "$file")
    [[ $type == "${row#*:}" ]] || fail "xdg-mime takes $file for '$type', not ${row#*:}"
    opener=$(in_root xdg-mime query default "$type")
    [[ $opener == tesselin.desktop ]] || fail "$type opens with '$opener', not tesselin.desktop"
done

in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tesselin >>"$scratch/apt.log" 2>&1 ||
    fail "removing the package failed"
for file in /usr/bin/tesselin /usr/bin/tesselin-cli /usr/share/doc/tesselin/copyright; do
    [[ ! -e $root$file ]] || fail "$file is still there after the package was removed"
done
echo "package_install: $(basename "$deb") installed with apt into a $codename root, ran, removed"
