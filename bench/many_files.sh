#!/usr/bin/env bash
# Many small files: 10,000 files of about 4 KiB of GB text from the corpus, converted in place,
# by one tesselin-cli --in-place and by a shell loop that starts one tesselin-cli per file,
# with --no-sync and with the sync on. Prints a Markdown table of the median wall times.
#
#   bench/many_files.sh TESSELIN_CLI SCRATCH_DIRECTORY [RUNS]
#
# The files are made afresh before every timed run (untimed), so that each run converts GB to HZ.
set -euo pipefail

cli=$(realpath "$1")
scratch=$2/many-files
runs=${3:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
count=10000

mkdir -p "$scratch"
pristine=$scratch/pristine
if [[ ! -d $pristine ]]; then
    mkdir -p "$pristine"
    # Lines of the corpus, about 4 KiB a file, each file ending at a line end.
    python3 - "$root/bench/corpus/gb-8m.txt" "$pristine" "$count" <<'PY'
import sys
source, out, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = open(source, "rb").read().split(b"\n")
at = 0
for i in range(count):
    chunk = []
    size = 0
    while size < 4096:
        line = lines[at % len(lines)] + b"\n"
        at += 1
        chunk.append(line)
        size += len(line)
    with open(f"{out}/f{i:05d}.gb", "wb") as f:
        f.write(b"".join(chunk))
PY
fi

work=$scratch/work
fresh() {
    rm -rf "$work"
    cp -r "$pristine" "$work"
    sync
}

# The median of the wall times of `runs` runs of the command "$@", run in $work.
median() {
    local times=() t
    for ((r = 0; r < runs; r++)); do
        fresh
        local start end
        start=$(date +%s.%N)
        (cd "$work" && "$@") >/dev/null 2>&1
        end=$(date +%s.%N)
        times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

loop() {
    for f in f*.gb; do "$cli" convert "$@" "$f" "$f"; done
}
many() {
    "$cli" convert "$@" --in-place f*.gb
}
export -f loop many
export cli

echo "### Many small files ($count files of 4 KiB, converted in place; median of $runs runs)"
echo
echo "| sync | one process per file | one --in-place call | speed-up |"
echo "|---|---:|---:|---:|"
for sync in "--no-sync" ""; do
    loop_time=$(median bash -c "loop $sync")
    many_time=$(median bash -c "many $sync")
    ratio=$(awk -v a="$loop_time" -v b="$many_time" 'BEGIN { printf "%.1f", a / b }')
    echo "| ${sync:-on} | ${loop_time} s | ${many_time} s | ${ratio}x |"
done
echo
