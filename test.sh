#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest:
# the ordinary build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then short runs of the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
# The corpus, made once (git-ignored): the fast-path tests run its 1 MiB files.
bench/make-corpus.sh >/dev/null

jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
scripts/with-display.sh ctest --preset default -j "$jobs"

# Every sanitizer report fails its test: UBSan stops at the first finding (the build says
# -fno-sanitize-recover), ASan also checks stack use after return and the order of static
# initialisation, LeakSanitizer runs at the end of every test process.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    scripts/with-display.sh ctest --preset sanitize -j "$jobs"

if [[ -x tests/fuzz/run.sh ]]; then
    tests/fuzz/run.sh 5
fi
