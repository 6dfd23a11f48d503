#!/usr/bin/env bash
# Builds the Debian package tesselin_<version>_<arch>.deb from the CMake install rules.
#
#   scripts/package.sh [OUTPUT_DIRECTORY]
#       installs what is missing, makes a Release build in build/package with Debian's
#       hardening flags (dpkg-buildflags) and puts the package in OUTPUT_DIRECTORY (default:
#       the current directory).
#   scripts/package.sh --from BUILD_DIRECTORY [OUTPUT_DIRECTORY]
#       packages a build that is already made, as it is (the package tests use this).
#
# Prints the package's path on standard output.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    echo "usage: scripts/package.sh [--from BUILD_DIRECTORY] [OUTPUT_DIRECTORY]" >&2
    exit 2
}
build=
if [[ ${1-} == --from ]]; then
    (($# >= 2)) && [[ -f $2/CPackConfig.cmake ]] || usage
    build=$(cd "$2" && pwd)
    shift 2
fi
(($# <= 1)) && [[ ${1-} != -* ]] || usage
output=$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)

if [[ -z $build ]]; then
    "$source_dir/scripts/install-deps.sh" run package
    build=$source_dir/build/package
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_COMPILER=g++ -DTESSELIN_BUILD_TESTS=OFF -DTESSELIN_BUILD_BENCH=OFF \
        "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >&2
    cmake --build "$build" -j "$(nproc)" >&2
fi

# cpack works in a directory of its own, so that packages made at once do not meet.
staging=$(mktemp -d "$output/.package.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$staging" >&2
debs=("$staging"/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || {
    echo "package.sh: cpack made no package (or more than one) in $staging" >&2
    exit 1
}
mv -f "${debs[0]}" "$output/"
echo "$output/$(basename "${debs[0]}")"
