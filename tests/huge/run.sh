#!/usr/bin/env bash
# Runs tesselin-cli on one line of 64 MiB of Chinese text, on one HZ stretch of the same size
# (which the detection follows to its end without keeping it), on one word, one run of line
# ends, one full-width number and one run of TABs and spaces at line start of that size (the
# last two from a pipe too), and reports each run's peak memory and time (GNU time), next to a
# run on a tiny file as the baseline, all with the sequential engine (--jobs 1). Builds a
# release tesselin-cli in build/rel-huge.
# Usage: tests/huge/run.sh [MIB]   (default 64)
set -euo pipefail
cd "$(dirname "$0")/../.."

mib=${1:-64}
bytes=$((mib * 1024 * 1024))
if [[ ! -x /usr/bin/time ]]; then
    echo "tests/huge/run.sh: needs GNU time (apt-get install time)" >&2
    exit 1
fi

build=build/rel-huge
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSELIN_BUILD_UI=OFF \
    -DTESSELIN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tesselin-cli >/dev/null
cli="$build/cli/tesselin-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 中 is D6 D0; its HZ pair is "VP".
yes $'\xD6\xD0' | tr -d '\n' | head -c "$bytes" >"$work/gb.txt" || true
{ printf '~{'; yes VP | tr -d '\n' | head -c "$bytes" || true; printf '~}'; } >"$work/hz.txt"
head -c "$bytes" /dev/zero | tr '\0' 'a' >"$work/word.txt"
{ printf '\xD6\xD0'; cat "$work/word.txt"; } >"$work/gb-word.txt"
head -c "$bytes" /dev/zero | tr '\0' '\n' >"$work/lf.txt"
# ０ to ９, one full-width number; TAB and space by turns at line start.
yes $'\xA3\xB0\xA3\xB1\xA3\xB2\xA3\xB3\xA3\xB4\xA3\xB5\xA3\xB6\xA3\xB7\xA3\xB8\xA3\xB9' | tr -d '\n' |
    head -c "$bytes" >"$work/digits.txt" || true
{ yes $'\t ' | tr -d '\n' | head -c "$bytes" || true; printf 'x\n'; } >"$work/tabs.txt"
printf '\xD6\xD0\xCE\xC4 abc\n' >"$work/tiny.txt"

printf '%-36s %10s %12s %9s\n' run "input MiB" "peak RSS KiB" seconds
measure() {
    local name=$1 input=$2
    shift 2
    /usr/bin/time -f '%M %e' -o "$work/time" "$cli" "$@" --jobs 1 "$input" "$work/out.txt"
    read -r rss secs <"$work/time"
    printf '%-36s %10d %12d %9s\n' "$name" $(($(stat -c %s "$input") / 1048576)) "$rss" "$secs"
}
# The same from a pipe, whose held tokens are copied to $TMPDIR instead of read again.
measure_pipe() {
    local name=$1 input=$2
    shift 2
    /usr/bin/time -f '%M %e' -o "$work/time" "$cli" "$@" --jobs 1 - "$work/out.txt" <"$input"
    read -r rss secs <"$work/time"
    printf '%-36s %10d %12d %9s\n' "$name" $(($(stat -c %s "$input") / 1048576)) "$rss" "$secs"
}
measure "format (baseline, tiny file)" "$work/tiny.txt" format
measure "format --fixed -w 80, GB" "$work/gb.txt" format --fixed -w 80
measure "format --fixed -w 80 --hz" "$work/gb.txt" format --fixed -w 80 --hz
measure "convert GB -> HZ" "$work/gb.txt" convert
measure "convert HZ -> GB (one stretch)" "$work/hz.txt" convert
measure "format, one word" "$work/word.txt" format
measure "format, line ends" "$work/lf.txt" format
measure "convert, GB then one word" "$work/gb-word.txt" convert
measure "format, full-width digits" "$work/digits.txt" format
measure_pipe "format, full-width digits, pipe" "$work/digits.txt" format
measure "format --fixed, TAB and space" "$work/tabs.txt" format --fixed
measure_pipe "format --fixed, TAB and space, pipe" "$work/tabs.txt" format --fixed
measure "format --variable, TAB and space" "$work/tabs.txt" format --variable
