#!/usr/bin/env bash
# -f and -t against the iconv pipeline. For text whose every character maps to GB2312,
#   tesselin-cli JOB -f SET -t SET IN OUT
# gives the same bytes (and the same standard error) as
#   iconv -f SET -t GB18030 IN | tesselin-cli JOB - OUT.gb; iconv -f GB18030 -t SET OUT.gb
# (GB2312 bytes are GB18030's, and read as GB18030 reads them: A1AA is U+2014, A1A4 U+00B7)
# for both conversions and four Format settings, in UTF-8, GBK and GB18030, with one job and with
# the default. The texts: the fortunes of fortunes-zh (the benchmark's corpus draws on them) as
# UTF-8, made to map by a trip through GB2312's characters; the benchmark corpus in UTF-8 (bench/make-corpus.sh);
# every fuzz seed in UTF-8. Convert runs whichever way the input goes, then back from what it made.
# Every run must exit 0, and writes into a file removed before it. Also: -c against iconv -c on
# the fortunes as they are, in HZ output; no "not GB2312" line for the real GB2312 text; and
# Format of the UTF-8 texts without -f and -t, which recognises them, against the same pipeline.
# usage: charset_equivalence_test.sh TESSELIN_CLI SOURCE_DIR
set -uo pipefail
cli=$(realpath "$1")
source_dir=$(realpath "$2")
fortunes=/usr/share/games/fortunes
if [[ ! -r $fortunes/chinese ]]; then
    echo "charset_equivalence_test: skipped: fortunes-zh is not installed ($fortunes/chinese)"
    exit 77
fi
corpus=$source_dir/bench/corpus/utf8-8m.txt
if [[ ! -s $corpus ]]; then
    echo "charset_equivalence_test: skipped: no benchmark corpus $corpus (run bench/make-corpus.sh)"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-charsets.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0 compared=0 recognised=0
fail() {
    echo "charset_equivalence_test: $*" >&2
    failures=$((failures + 1))
}
# run OUTPUT WHAT COMMAND...: removes OUTPUT and OUTPUT.err, then runs COMMAND with its standard
# error in OUTPUT.err. A status other than 0 fails WHAT, and the run's result is the status.
run() {
    local output=$1 what=$2 status=0
    shift 2
    rm -f "$output" "$output.err"
    "$@" >/dev/null 2>"$output.err" || status=$?
    ((status == 0)) || fail "$what: '$*' exited with $status: $(head -c 300 "$output.err")"
    return "$status"
}

# GB2312's cells, as the C library's GB2312 converter defines them: the pairs it reads and
# writes back. gb2312_only keeps ASCII and those pairs of GB18030 text (or of raw bytes), and
# leaves out every other character and byte. (iconv -c exits 1 for the pairs it left out.)
perl -e 'for $l (0xA1..0xFE) { for $t (0xA1..0xFE) { print chr($l), chr($t), "\n" } }' |
    iconv -c -f GB2312 -t GB2312 >cells 2>/dev/null
[[ -s cells ]] || { fail "iconv gave no GB2312 cells"; exit 1; }
gb2312_only() {
    perl -e 'open my $c, "<:raw", "cells" or die; my %cell;
        while (<$c>) { chomp; $cell{$_} = 1 if length == 2 }
        binmode STDIN; binmode STDOUT; local $/; my $s = <STDIN> // "";
        $s =~ s/([\x81-\xFE][\x30-\x39][\x81-\xFE][\x30-\x39]|[\x81-\xFE][\x40-\x7E\x80-\xFE]|[\x80-\xFF])/$cell{$1} ? $1 : ""/ge;
        print $s;'
}

# The inputs, each as NAME.utf8.
for f in chinese song100 tang300; do
    sed -e 's/\x1b\[[0-9;]*m//g' -e 's/^%$//' "$fortunes/$f"
done >fortunes.raw
iconv -c -f UTF-8 -t GB18030 <fortunes.raw 2>/dev/null | gb2312_only >fortunes.gb ||
    fail "the fortunes have no GB18030 form"
[[ -s fortunes.gb ]] || { fail "no GB2312 text was made of the fortunes"; exit 1; }
# Past the size from which the engine cuts its input into pieces for its threads.
for _ in 1 2 3 4; do iconv -f GB18030 -t UTF-8 fortunes.gb || fail "fortunes.gb is not GB18030"; done \
    >fortunes.utf8
# The corpus as GB18030 reads its GB2312 text.
iconv -f UTF-8 -t GB18030 "$corpus" | gb2312_only | iconv -f GB18030 -t UTF-8 >corpus.utf8 ||
    fail "the corpus did not go through GB18030"
inputs=(fortunes corpus)
seeds=0
for seed in "$source_dir"/tests/fuzz/corpus/*/*; do
    [[ -f $seed ]] || continue
    seeds=$((seeds + 1))
    # Bytes that are no GB2312 character have no UTF-8 form: they are left out.
    gb2312_only <"$seed" | iconv -f GB18030 -t UTF-8 >"seed$seeds.utf8" ||
        fail "$seed: its GB2312 characters did not go through GB18030"
    inputs+=("seed$seeds")
done
((seeds > 0)) || fail "no fuzz seed in $source_dir/tests/fuzz/corpus"

# same NAME WHAT: NAME.ours and NAME.pipe, NAME.ours.err and NAME.pipe.gb.err must match. A
# convert that finds neither encoding makes no output, and its note names the run's own files:
# it is left out.
same() {
    compared=$((compared + 1))
    { [[ ! -e $1.ours && ! -e $1.pipe ]] || cmp -s "$1.ours" "$1.pipe"; } ||
        fail "$2: the output differs from the iconv pipeline's"
    cmp -s <(grep -v ': no GB or HZ text; ' "$1.ours.err") \
        <(grep -v ': no GB or HZ text; ' "$1.pipe.gb.err") ||
        fail "$2: standard error differs: $(head -c 300 "$1.ours.err") / $(head -c 300 "$1.pipe.gb.err")"
}

formats=("--fixed -w 72 --gb" "--variable --gb" "--fixed -w 30 --hz" "--variable --hz")
for name in "${inputs[@]}"; do
    before=$compared
    for set in UTF-8 GBK GB18030; do
        rm -f "$name.gb" "$name.in"
        iconv -f UTF-8 -t GB18030 <"$name.utf8" >"$name.gb" || {
            fail "$name: no GB18030 form"
            continue
        }
        if [[ $set == GBK ]]; then
            # GBK holds GB2312 byte for byte.
            cp "$name.gb" "$name.in"
        else
            iconv -f UTF-8 -t "$set" <"$name.utf8" >"$name.in" || {
                fail "$name: no $set form"
                continue
            }
        fi
        # to_set WHAT: NAME.pipe.gb, GB2312 text, to the set in NAME.pipe. glibc's GB18030 to
        # GBK refuses the last character of its input, and GBK holds GB2312 byte for byte: for
        # GBK the GB2312 bytes are the pipeline's. (HZ is ASCII, the same in every set.)
        to_set() {
            rm -f "$name.pipe"
            if [[ ! -e $name.pipe.gb ]]; then
                return 0 # no output: same() sees whether ours made none either
            elif [[ $set == GBK ]]; then
                cp "$name.pipe.gb" "$name.pipe"
            else
                iconv -f GB18030 -t "$set" <"$name.pipe.gb" >"$name.pipe" ||
                    fail "$1: the pipeline's GB2312 output has no $set form"
            fi
        }
        # A seed is far below the size from which either side uses threads.
        jobs_list=(-j1 -j4)
        [[ $name == seed* ]] && jobs_list=(-j1)
        for jobs in "${jobs_list[@]}"; do
            for opts in "${formats[@]}"; do
                what="format $opts $jobs, $set, $name"
                # shellcheck disable=SC2086 # the options are words
                run "$name.ours" "$what" "$cli" format $opts $jobs -f "$set" -t "$set" \
                    "$name.in" "$name.ours" || continue
                # -f GB2312: the bytes as they are, even where they happen to be UTF-8.
                # shellcheck disable=SC2086
                run "$name.pipe.gb" "$what (pipeline)" "$cli" format $opts $jobs -f GB2312 - \
                    "$name.pipe.gb" <"$name.gb" || continue
                to_set "$what" && same "$name" "$what"
                # Without -f and -t the UTF-8 text is recognised when its first 64 KiB, before a
                # 0x1A, hold a byte from 0x80: read and written as UTF-8, the same bytes.
                [[ $set == UTF-8 ]] || continue
                head -c 65536 "$name.in" | tr '\n\032' '\001\n' | head -n 1 >"$name.start"
                LC_ALL=C grep -q $'[\x80-\xff]' "$name.start" || continue
                # shellcheck disable=SC2086
                run "$name.ours" "$what, without -f" "$cli" format $opts $jobs "$name.in" \
                    "$name.ours" || continue
                same "$name" "$what, without -f"
                recognised=$((recognised + 1))
            done
            # Convert whichever way the input goes (GB to HZ; HZ to GB for an HZ seed), then
            # back from what that made.
            cp "$name.in" "$name.from" && cp "$name.gb" "$name.from.gb"
            for pass in there back; do
                what="convert $pass $jobs, $set, $name"
                run "$name.ours" "$what" "$cli" convert "$jobs" -f "$set" -t "$set" \
                    "$name.from" "$name.ours" || break
                run "$name.pipe.gb" "$what (pipeline)" "$cli" convert "$jobs" -f GB2312 - \
                    "$name.pipe.gb" <"$name.from.gb" || break
                to_set "$what" && same "$name" "$what"
                [[ -e $name.ours && -e $name.pipe.gb ]] || break
                cp "$name.ours" "$name.from" && cp "$name.pipe.gb" "$name.from.gb"
            done
        done
    done
    ((compared > before)) || fail "$name: nothing was compared"
done

# -c against iconv -c: the fortunes as they are hold characters GB2312 lacks, which HZ output
# cannot hold. (GB output holds every character.)
rm -f c.gb c.pipe
if run c.ours "-c" "$cli" format --hz -c -f UTF-8 -t UTF-8 fortunes.raw c.ours &&
    # (iconv -c exits 1 for the characters it leaves out.)
    { iconv -c -f UTF-8 -t GB18030 <fortunes.raw 2>/dev/null || true; } | gb2312_only >c.in.gb &&
    run c.gb "-c (pipeline)" "$cli" format --hz -f GB2312 - c.gb <c.in.gb; then
    iconv -f GB18030 -t UTF-8 <c.gb >c.pipe || fail "-c: the pipeline's output is not GB18030"
    cmp -s c.ours c.pipe || fail "-c: the output differs from iconv -c's pipeline"
    grep -qE '^tesselin-cli: fortunes.raw: [0-9]+ characters with no GB2312 form left out$' c.ours.err ||
        fail "-c: no count on standard error: $(cat c.ours.err)"
fi
compared=$((compared + 1))

# Real GB2312 text is never said to be something else.
for gb in fortunes.gb "$source_dir/bench/corpus/base.gb"; do
    [[ -s $gb ]] || fail "no GB2312 text $gb"
    for command in format convert; do
        run out.gb "$command of $gb" "$cli" "$command" "$gb" out.gb
        grep -E 'looks like|lead bytes' out.gb.err && fail "$command of $gb says it is not GB2312"
        compared=$((compared + 1))
    done
done

echo "charset_equivalence_test: $compared comparisons ($recognised of UTF-8 read without -f)," \
    "$failures failed"
((failures == 0))
