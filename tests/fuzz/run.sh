#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS seconds each (default 60),
# starting from the seed corpus in tests/fuzz/corpus/<command>. New inputs that the fuzzer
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
for command in format convert charset options; do
    corpus="$out/corpus/$command"
    mkdir -p "$corpus"
    echo "fuzz: ${command}_fuzzer for ${seconds}s" >&2
    "$out/tests/fuzz/${command}_fuzzer" "$corpus" "tests/fuzz/corpus/$command" \
        -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/artifacts/${command}-" -print_final_stats=1 \
        2> "$out/${command}.log" || {
        tail -n 60 "$out/${command}.log" >&2
        echo "fuzz: ${command}_fuzzer failed; input saved under $out/artifacts" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$out/${command}.log" |
        sed "s/^/fuzz: ${command}: /" >&2
done
