#!/usr/bin/env bash
# Builds the fuzz preset and runs fuzz targets for SECONDS seconds each (default 60): the
# TARGETs named, or every tests/fuzz/*_fuzzer.cpp. Each starts from its seed corpus in
# tests/fuzz/corpus/<target without _fuzzer>, when there is one; the conversion's target once
# with each window classifier this processor has (TESSELIN_FORCE_CLASSIFIER). New inputs that
# the fuzzer finds go to build/fuzz/corpus, never into the source tree; a crash, a failed check,
# a hang or runaway memory fails the target, with the input saved in build/fuzz/artifacts.
#
#   tests/fuzz/run.sh [SECONDS [TARGET...]]
#
# Progress and findings go to standard error; standard output has one line a target,
# "TARGET passed" or "TARGET failed" (TARGET-CLASSIFIER for the conversion's runs). The exit
# status is 0 when every run passed.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
(($# == 0)) || shift
targets=("$@")
if ((${#targets[@]} == 0)); then
    for source in tests/fuzz/*_fuzzer.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi
jobs=$(nproc)

out=build/fuzz
mkdir -p "$out/artifacts"
# The build's progress is shown as it goes, and kept in build.log.
if ! { cmake --preset fuzz >/dev/null &&
    cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}"; } 2>&1 |
    tee "$out/build.log" >&2; then
    echo "fuzz: building the fuzz preset failed (build/fuzz/build.log)" >&2
    printf '%s failed\n' "${targets[@]}"
    exit 1
fi
# The window classifiers this processor has.
flags=$(grep -m 1 '^flags' /proc/cpuinfo 2>/dev/null || true)
classifiers=()
for classifier in scalar sse2 avx2 avx512; do
    case $classifier in
    sse2) [[ $(uname -m) == x86_64 ]] || continue ;;
    avx2) [[ $flags == *" avx2 "* && $flags == *" bmi2 "* ]] || continue ;;
    avx512) [[ $flags == *" avx512bw "* && $flags == *" avx2 "* ]] || continue ;;
    esac
    classifiers+=("$classifier")
done

status=0
# run_target TARGET CLASSIFIER: one run of TARGET, with CLASSIFIER forced unless it is "".
run_target() {
    local target=$1 classifier=$2 command=${1%_fuzzer}
    local tag=$target${classifier:+-$classifier} seeds=tests/fuzz/corpus/$command
    local corpus=$out/corpus/$command
    mkdir -p "$corpus"
    local dirs=("$corpus")
    [[ -d $seeds ]] && dirs+=("$seeds")
    echo "fuzz: $target${classifier:+ with the $classifier classifier} for ${seconds}s" >&2
    if TESSELIN_FORCE_CLASSIFIER=$classifier "$out/tests/fuzz/$target" "${dirs[@]}" \
        -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/artifacts/${tag%_fuzzer*}${classifier:+-$classifier}-" \
        -print_final_stats=1 2>"$out/$tag.log"; then
        grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$out/$tag.log" |
            sed "s/^/fuzz: $tag: /" >&2
        echo "$tag passed"
    else
        tail -n 60 "$out/$tag.log" >&2
        echo "fuzz: $tag failed; input saved under $out/artifacts" >&2
        echo "$tag failed"
        status=1
    fi
}
for target in "${targets[@]}"; do
    if [[ $target == convert_fuzzer ]]; then
        for classifier in "${classifiers[@]}"; do run_target "$target" "$classifier"; done
    else
        run_target "$target" ""
    fi
done
exit "$status"
