#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, in three stages: the ordinary build
# through CTest, the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then short runs of the fuzz targets. A stage that fails does not stop the next.
#
# Every skipped test is listed with its reason. A skip is no failure only for a limit that the
# machine really has (scripts/test-results.py lists them); any other skip fails the run.
# The last line is "N passed, N failed" over all stages; the exit status is 0 when none failed.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh test

jobs=$(nproc)
results=$PWD/build/test-results
rm -rf "$results"
mkdir -p "$results"
passed=0 failed=0

# note LINE: a line of the closing summary, printed now as well.
note() {
    echo "$1" >>"$results/summary"
    echo "test: $1"
}

# The corpus, made once (git-ignored): the fast-path tests run its 1 MiB files.
if ! bench/make-corpus.sh >/dev/null; then
    note "corpus: FAILED bench/make-corpus.sh"
    failed=$((failed + 1))
fi

# ctest_stage PRESET [NAME=VALUE...]: builds PRESET and runs its tests in that environment.
ctest_stage() {
    local preset=$1 start=$SECONDS p f
    shift
    if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
        note "$preset: FAILED the build"
        failed=$((failed + 1))
        return
    fi
    # CTest's own exit status says nothing of skips: the JUnit file is read instead.
    env "$@" scripts/with-display.sh ctest --preset "$preset" -j "$jobs" \
        --output-junit "$results/$preset.xml" || true
    scripts/test-results.py "$preset" "$results/$preset.xml" "$results/$preset.counts" |
        tee -a "$results/summary"
    read -r p f <"$results/$preset.counts"
    passed=$((passed + p)) failed=$((failed + f))
    echo "test: $preset: $p passed, $f failed in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
}

ctest_stage default

# Every sanitizer report fails its test: UBSan stops at the first finding (the build says
# -fno-sanitize-recover), ASan also checks stack use after return and the order of static
# initialisation, LeakSanitizer runs at the end of every test process.
ctest_stage sanitize \
    ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each fuzz target for 5 s; tests/fuzz/run.sh says "TARGET passed" or "TARGET failed" a line.
start=$SECONDS
tests/fuzz/run.sh 5 >"$results/fuzz" || true
fuzz_passed=$(grep -c ' passed$' "$results/fuzz" || true)
fuzz_failed=$(grep -c ' failed$' "$results/fuzz" || true)
if ((fuzz_passed + fuzz_failed == 0)); then
    note "fuzz: FAILED no fuzz target ran"
    fuzz_failed=1
fi
sed -n 's/^\(.*\) failed$/fuzz: FAILED \1/p' "$results/fuzz" >>"$results/summary"
passed=$((passed + fuzz_passed)) failed=$((failed + fuzz_failed))
echo "test: fuzz: $fuzz_passed passed, $fuzz_failed failed in $((SECONDS - start)) s"

echo
echo "test: failures and skips of every stage:"
if [[ -s $results/summary ]]; then cat "$results/summary"; else echo "(none)"; fi
echo "$passed passed, $failed failed"
((failed == 0))
