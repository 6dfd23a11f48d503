#!/usr/bin/env bash
# lintian, Debian's package checker, finds no error in the package. Its other findings are shown.
# usage: lintian_test.sh DEB_DIRECTORY VERSION
set -euo pipefail
# shellcheck source=tests/package/common.sh
source "$(dirname "$0")/common.sh" package_lintian "$1" "$2"
command -v lintian >/dev/null || skip "lintian is not installed"
status=0
findings=$(lintian --display-info --pedantic --fail-on error "$deb" 2>&1) || status=$?
# (lintian says so when it runs as root; that is no finding.)
grep -v 'running with root privileges' <<<"$findings" || true
((status == 0)) || fail "lintian found errors (exit status $status)"
echo "package_lintian: no errors in $(basename "$deb")"
