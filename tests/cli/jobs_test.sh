#!/usr/bin/env bash
# tesselin-cli -j N against -j 1 on a slice of the benchmark's corpus (the fortune files of
# fortunes-zh in GB2312, as bench/make-corpus.sh makes them, repeated past the size below which
# a run stays on one thread): the same output file, standard output and standard error for the
# six jobs, and for HZ with stretches left open across line ends.
# usage: jobs_test.sh TESSELIN_CLI
set -uo pipefail
cli=$1
fortunes=/usr/share/games/fortunes
if [[ ! -r $fortunes/chinese ]]; then
    echo "jobs_test: skipped: fortunes-zh is not installed ($fortunes/chinese)"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-jobs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0
fail() {
    echo "jobs_test: $*" >&2
    failures=$((failures + 1))
}

for f in chinese song100 tang300; do
    sed -e 's/\x1b\[[0-9;]*m//g' -e 's/^%$//' "$fortunes/$f"
done | iconv -c -f UTF-8 -t GB2312 >base.gb 2>/dev/null
for _ in 1 2 3 4; do cat base.gb; done >slice.gb
size=$(stat -c %s slice.gb)
if ((size < 5 * 1024 * 1024)); then
    fail "the slice is only $size bytes: too small to be cut into pieces"
fi
"$cli" -j 1 --lf convert slice.gb slice.hz || fail "GB to HZ of the slice failed"
# Every stretch closed before a line end is left open: decoding has to carry GB mode across the
# cuts, with an error for each such line end.
sed 's/~}$//' slice.hz >open.hz

check() { # name, then the command and its options without -j
    local name=$1
    shift
    "$@" -j 1 "$name.in" "$name.1" >"$name.1.out" 2>"$name.1.err"
    local status1=$?
    for jobs in 2 4 16; do
        "$@" -j "$jobs" "$name.in" "$name.$jobs" >"$name.$jobs.out" 2>"$name.$jobs.err"
        local status=$?
        ((status == status1)) || fail "$name: -j $jobs exits $status, -j 1 $status1"
        cmp -s "$name.1" "$name.$jobs" || fail "$name: -j $jobs writes another output file"
        cmp -s "$name.1.out" "$name.$jobs.out" || fail "$name: -j $jobs, other standard output"
        cmp -s "$name.1.err" "$name.$jobs.err" || fail "$name: -j $jobs, other standard error"
    done
    [[ -s $name.1 ]] || fail "$name: the output is empty"
}
ln -s slice.gb to-hz.in
ln -s slice.hz to-gb.in
ln -s open.hz open-to-gb.in
check to-hz "$cli" convert
check to-gb "$cli" convert
check open-to-gb "$cli" convert
[[ -s open-to-gb.1.err ]] || fail "the open stretches gave no error message"
for model in fixed variable; do
    for encoding in gb hz; do
        ln -s slice.gb "$model-$encoding.in"
        check "$model-$encoding" "$cli" format --rejected - --"$model" --"$encoding" -w 60
    done
done
[[ -s fixed-gb.1.out ]] || fail "Format rejected nothing: the slice should hold stray bytes"

# A 0x1A ends the input in the middle of a piece, far from the start.
{
    head -c 3000000 slice.gb
    printf '\x1a'
    cat slice.gb
} >eof-inside.in
check eof-inside "$cli" convert
cmp -s eof-inside.1 to-hz.1 && fail "eof-inside: the bytes after 0x1A were converted"
# A GBK lead byte only near the end is named on standard error with any -j: pieces read side
# by side are looked at too.
{
    cat slice.gb
    printf '\x81\x40\n'
} >late-lead.in
check late-lead "$cli" format --rejected /dev/null
grep -q 'GBK or GB18030 lead bytes' late-lead.1.err || fail "late-lead: no word of the lead byte"

# -j takes 1 to 16.
for bad in 0 17 x ""; do
    "$cli" -j "$bad" convert slice.gb bad.out 2>/dev/null
    status=$?
    ((status == 2)) || fail "-j '$bad' exits $status, not 2 (a usage error)"
done

if ((failures > 0)); then
    echo "jobs_test: $failures failures" >&2
    exit 1
fi
echo "jobs_test: the six jobs, open HZ stretches, a 0x1A and a late lead byte give the same bytes" \
    "with -j 2, 4 and 16"
