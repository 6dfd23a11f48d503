#!/usr/bin/env bash
# The benchmark: tesselin-cli's six jobs against cat and the peers, in one run, on the corpus
# of bench/make-corpus.sh, printed as Markdown tables (the jobs at 64 MiB with their peers, the
# targets, and the scaling at 1, 8 and 64 MiB), after checking that the fast paths change no
# byte of any job's output; then many small files (bench/many_files.sh).
#
#   bench/run.sh [--runs N] [--sizes 1,8,64]
#
# Installs the packages it needs (only those missing), builds the release preset in
# build/release, makes the corpus if it is missing, and writes its output files to bench/out/
# (git-ignored, on the same file system as the corpus). Takes a few minutes, most of it the
# slowest peer (piconv). Not part of ./test.sh: speed is measured here, not tested.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh bench

echo "bench: building the release preset" >&2
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

bench/make-corpus.sh >/dev/null

{
    echo "### Machine"
    echo
    echo '```'
    lscpu | head -n 20 | grep -E '^(Architecture|CPU\(s\)|Model name|Thread|Core|Socket|L[123])' || true
    echo "nproc: $(nproc)"
    free -h | awk '/^Mem:/ {print "memory: " $2}'
    echo "kernel: $(uname -r); file system of the corpus: $(df -T bench | awk 'NR == 2 {print $2}')"
    echo "compiler: $(g++ --version | head -n 1)"
    echo '```'
    echo
    echo "### Corpus"
    echo
    cat bench/corpus/corpus.txt
    echo
} >&1

# The fast paths must not change a byte: the six jobs with them on and off on the 64 MiB files.
echo "### Fast paths on and off (64 MiB)"
echo
build/release/bench/fast_paths_check bench/corpus/gb-64m.txt bench/corpus/hz-64m.txt
echo

python3 bench/measure.py --cli build/release/cli/tesselin-cli --corpus bench/corpus \
    --scratch bench/out "$@"

# Many small files: one --in-place call against a process per file.
bench/many_files.sh build/release/cli/tesselin-cli bench/out
