#!/usr/bin/env bash
# Makes the package of this build with scripts/package.sh, as a user would from a build tree.
# usage: build_package.sh SOURCE_DIRECTORY BUILD_DIRECTORY DEB_DIRECTORY
set -euo pipefail
source_dir=$1 build=$2 deb_dir=$3
for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || {
        echo "package_build: skipped: $tool is not installed (dpkg-dev)"
        exit 77
    }
done
rm -rf "$deb_dir"
deb=$("$source_dir/scripts/package.sh" --from "$build" "$deb_dir")
echo "package_build: made $deb"
