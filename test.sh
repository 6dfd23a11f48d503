#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest:
# the ordinary build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then short runs of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
scripts/with-display.sh ctest --preset default -j "$jobs"

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
scripts/with-display.sh ctest --preset sanitize -j "$jobs"

if [[ -x tests/fuzz/run.sh ]]; then
    tests/fuzz/run.sh 5
fi
