#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS seconds each (default 60),
# starting from the seed corpus in tests/fuzz/corpus/<command>; the conversion's target once with
# each window classifier (TESSELIN_FORCE_CLASSIFIER; one this processor lacks is not run). New inputs that the fuzzer
# finds go to build/fuzz/corpus, never into the source tree; a crash, a failed check, a hang
# or runaway memory stops the run with the input saved in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
jobs=$(nproc)

out=build/fuzz
mkdir -p "$out/artifacts"
if ! { cmake --preset fuzz &&
    cmake --build --preset fuzz -j "$jobs" --target format_fuzzer convert_fuzzer charset_fuzzer options_fuzzer; } >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "fuzz: building the fuzz preset failed" >&2
    exit 1
fi
run_target() { # command, classifier (or "")
    local command=$1 classifier=$2 tag=$1${2:+-$2}
    corpus="$out/corpus/$command"
    mkdir -p "$corpus"
    echo "fuzz: ${command}_fuzzer${classifier:+ with the $classifier classifier} for ${seconds}s" >&2
    TESSELIN_FORCE_CLASSIFIER=$classifier "$out/tests/fuzz/${command}_fuzzer" "$corpus" \
        "tests/fuzz/corpus/$command" \
        -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/artifacts/${tag}-" -print_final_stats=1 \
        2> "$out/${tag}.log" || {
        tail -n 60 "$out/${tag}.log" >&2
        echo "fuzz: ${command}_fuzzer failed; input saved under $out/artifacts" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$out/${tag}.log" |
        sed "s/^/fuzz: ${tag}: /" >&2
}
run_target format ""
run_target charset ""
run_target options ""
flags=$(grep -m 1 '^flags' /proc/cpuinfo 2>/dev/null || true)
for classifier in scalar sse2 avx2 avx512; do
    case $classifier in
    sse2) [[ $(uname -m) == x86_64 ]] || continue ;;
    avx2) [[ $flags == *" avx2 "* && $flags == *" bmi2 "* ]] || continue ;;
    avx512) [[ $flags == *" avx512bw "* && $flags == *" avx2 "* ]] || continue ;;
    esac
    run_target convert "$classifier"
done
