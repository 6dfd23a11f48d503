# shellcheck shell=bash
# Shared by the package tests: the package's path and small helpers.
# usage: source common.sh NAME DEB_DIRECTORY VERSION
test_name=$1
deb_dir=$2
version=$3
fail() {
    echo "$test_name: $*" >&2
    exit 1
}
skip() {
    echo "$test_name: skipped: $*"
    exit 77
}
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
arch=$(dpkg --print-architecture)
# The one package that the test package_build made, whatever its name: none is a failure.
debs=("$deb_dir"/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] ||
    fail "not one package in $deb_dir but: ${debs[*]} (see the test package_build)"
deb=${debs[0]}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/$test_name.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
