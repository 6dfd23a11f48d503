#!/usr/bin/env bash
# tesselin-cli -j N against -j 1 on a slice of the benchmark's corpus (the fortune files of
# fortunes-zh in GB2312, as bench/make-corpus.sh makes them, repeated past the size below which
# a run stays on one thread): the same output file, standard output and standard error for the
# six jobs, for HZ with stretches left open across line ends, and for the slice read as UTF-8,
# whose pieces are decoded on the run's threads: with a late fault, and with -c leaving things
# out all through it.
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
    for jobs in 2 4 8 16; do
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

# The slice in UTF-8 (by the C library's GB18030 table, as the tables read it), read with
# -f UTF-8: its pieces are decoded side by side.
iconv -f GB18030 -t UTF-8 slice.gb >slice.utf8 || fail "the slice could not be made UTF-8"
ln -s slice.utf8 utf8-format.in
check utf8-format "$cli" format -f UTF-8 -t UTF-8 --rejected -
ln -s slice.utf8 utf8-to-hz.in
check utf8-to-hz "$cli" convert -f UTF-8
# GB text written in a set that holds GB2312's bytes: the pieces' stage keeps them.
ln -s slice.gb to-gb18030.in
check to-gb18030 "$cli" format -t GB18030 --rejected -
# One invalid byte late in the input: every -j names the same place, and an existing output
# stays as it was.
{
    cat slice.utf8
    printf 'ab\xffcd\n'
    head -c 100000 slice.utf8
} >late-invalid.in
lines=$(($(wc -l <slice.utf8) + 1))
for jobs in 1 2 8; do
    echo old >"late-invalid.$jobs"
    "$cli" -j "$jobs" format -f UTF-8 -t UTF-8 late-invalid.in "late-invalid.$jobs" \
        2>"late-invalid.$jobs.err"
    status=$?
    ((status == 1)) || fail "late-invalid: -j $jobs exits $status, not 1"
    [[ $(cat "late-invalid.$jobs") == old ]] || fail "late-invalid: -j $jobs changed the output"
    cmp -s late-invalid.1.err "late-invalid.$jobs.err" ||
        fail "late-invalid: -j $jobs, other standard error"
done
grep -q "late-invalid.in:$lines:3: invalid UTF-8 byte sequence at 0xFF" late-invalid.1.err ||
    fail "late-invalid: the fault is not named at line $lines, column 3: $(cat late-invalid.1.err)"
# -c leaves out invalid bytes all through the input, and characters with no GB2312 form where
# the output is HZ (GB output keeps them); after an 0x1A, which ends the input, nothing is
# counted.
awk '{ print } NR % 5000 == 0 { printf "x\xfe\xe5\x80\x91y\n" }' slice.utf8 >dropped.in
ln -s dropped.in dropped-to-hz.in
check dropped "$cli" format -c -f UTF-8 -t UTF-8 --rejected /dev/null
check dropped-to-hz "$cli" convert -c -f UTF-8
marks=$(awk 'END { print int(NR / 5000) }' slice.utf8)
grep -q "dropped-to-hz.in: $marks characters with no GB2312 form left out" dropped-to-hz.1.err ||
    fail "dropped-to-hz: not $marks characters left out: $(cat dropped-to-hz.1.err)"
grep -q "no GB2312 form" dropped.1.err && fail "dropped: GB output left characters out"
grep -q "dropped.in: $marks invalid UTF-8 byte sequences left out" dropped.1.err ||
    fail "dropped: not $marks invalid sequences left out: $(cat dropped.1.err)"
{
    head -n 80000 dropped.in
    printf '\x1a'
    cat dropped.in
} >dropped-eof.in
check dropped-eof "$cli" format -c -f UTF-8 -t UTF-8 --rejected /dev/null
before=$(head -n 80000 dropped.in | grep -c $'\xfe')
grep -q "dropped-eof.in: $before invalid UTF-8 byte sequences left out" dropped-eof.1.err ||
    fail "dropped-eof: not the $before sequences before the 0x1A: $(cat dropped-eof.1.err)"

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
echo "jobs_test: the six jobs, open HZ stretches, a 0x1A, a late lead byte and UTF-8 input with" \
    "a late fault and with -c give the same bytes with -j 2, 4, 8 and 16"
