#!/usr/bin/env bash
# -f and -t against the iconv pipeline. For text whose every character maps to GB2312,
#   tesselin-cli JOB -f SET -t SET IN OUT
# gives the same bytes (and the same standard error) as
#   iconv -f SET -t GB18030 IN | tesselin-cli JOB - OUT.gb; iconv -f GB18030 -t SET OUT.gb
# (GB2312 bytes are GB18030's, and read as GB18030 reads them: A1AA is U+2014, A1A4 U+00B7)
# for both conversions and four Format settings, in UTF-8, GBK and GB18030, with one job and with
# the default. The texts: the fortunes of fortunes-zh (the benchmark's corpus draws on them) as
# UTF-8, made to map by a trip through GB2312's characters; the benchmark corpus in UTF-8 when
# bench/make-corpus.sh has made it; every fuzz seed in UTF-8. Also: -c against iconv -c on the
# fortunes as they are, and no "not GB2312" line for the real GB2312 text.
# usage: charset_equivalence_test.sh TESSELIN_CLI SOURCE_DIR
set -uo pipefail
cli=$(realpath "$1")
source_dir=$(realpath "$2")
fortunes=/usr/share/games/fortunes
if [[ ! -r $fortunes/chinese ]]; then
    echo "charset_equivalence_test: skipped: fortunes-zh is not installed ($fortunes/chinese)"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-charsets.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0 compared=0 skipped=0
fail() {
    echo "charset_equivalence_test: $*" >&2
    failures=$((failures + 1))
}

# GB2312's cells, as the C library's GB2312 converter defines them: the pairs it reads and
# writes back. gb2312_only keeps ASCII and those pairs of GB18030 text (or of raw bytes), and
# leaves out every other character and byte.
perl -e 'for $l (0xA1..0xFE) { for $t (0xA1..0xFE) { print chr($l), chr($t), "\n" } }' |
    iconv -c -f GB2312 -t GB2312 >cells 2>/dev/null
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
iconv -c -f UTF-8 -t GB18030 <fortunes.raw 2>/dev/null | gb2312_only >fortunes.gb
# Past the size from which the engine cuts its input into pieces for its threads.
for _ in 1 2 3 4; do iconv -f GB18030 -t UTF-8 fortunes.gb; done >fortunes.utf8
inputs=(fortunes)
corpus=$source_dir/bench/corpus/utf8-8m.txt
if [[ -s $corpus ]]; then
    # The corpus as GB18030 reads its GB2312 text.
    iconv -f UTF-8 -t GB18030 "$corpus" | gb2312_only | iconv -f GB18030 -t UTF-8 >corpus.utf8
    inputs+=(corpus)
fi
n=0
for seed in "$source_dir"/tests/fuzz/corpus/*/*; do
    n=$((n + 1))
    # Bytes that are no GB2312 character have no UTF-8 form: they are left out.
    gb2312_only <"$seed" | iconv -f GB18030 -t UTF-8 >"seed$n.utf8"
    inputs+=("seed$n")
done

# same NAME WHAT: OURS.out and PIPE.out, OURS.err and PIPE.err must match. A convert that finds
# neither encoding makes no output, and its note names the run's own files: it is left out.
same() {
    compared=$((compared + 1))
    { [[ ! -e $1.ours && ! -e $1.pipe ]] || cmp -s "$1.ours" "$1.pipe"; } ||
        fail "$2: the output differs from the iconv pipeline's"
    cmp -s <(grep -v ': no GB or HZ text; ' "$1.ours.err") \
        <(grep -v ': no GB or HZ text; ' "$1.pipe.err") ||
        fail "$2: standard error differs: $(head -c 300 "$1.ours.err") / $(head -c 300 "$1.pipe.err")"
}

formats=("--fixed -w 72 --gb" "--variable --gb" "--fixed -w 30 --hz" "--variable --hz")
for name in "${inputs[@]}"; do
    for set in UTF-8 GBK GB18030; do
        iconv -f UTF-8 -t GB18030 <"$name.utf8" >"$name.gb"
        if [[ $set == GBK ]]; then
            # GBK holds GB2312 byte for byte.
            cp "$name.gb" "$name.in"
        else
            iconv -f UTF-8 -t "$set" <"$name.utf8" >"$name.in" || {
                fail "$name: no $set form"
                continue
            }
        fi
        # GB2312 text to the set. glibc's GB18030 to GBK refuses the last character of its
        # input, and GBK holds GB2312 byte for byte: for GBK the GB2312 bytes are the pipeline's.
        to_set() { if [[ $set == GBK ]]; then cat; else iconv -f GB18030 -t "$set"; fi; }
        # A seed is far below the size from which either side uses threads.
        jobs_list=(-j1 -j4)
        [[ $name == seed* ]] && jobs_list=(-j1)
        for jobs in "${jobs_list[@]}"; do
            for opts in "${formats[@]}"; do
                # shellcheck disable=SC2086 # the options are words
                "$cli" format $opts $jobs -f "$set" -t "$set" "$name.in" "$name.ours" \
                    >/dev/null 2>"$name.ours.err"
                # shellcheck disable=SC2086
                "$cli" format $opts $jobs - "$name.pipe.gb" <"$name.gb" >/dev/null 2>"$name.pipe.err"
                to_set <"$name.pipe.gb" >"$name.pipe"
                same "$name" "format $opts $jobs, $set, $name"
            done
            # GB to HZ, and back from the HZ so made.
            "$cli" convert $jobs -f "$set" "$name.in" "$name.ours" >/dev/null 2>"$name.ours.err"
            "$cli" convert $jobs - "$name.pipe" <"$name.gb" >/dev/null 2>"$name.pipe.err"
            same "$name" "convert to HZ $jobs, $set, $name"
            cp "$name.pipe" "$name.hz"
            "$cli" convert $jobs -t "$set" "$name.hz" "$name.ours" >/dev/null 2>"$name.ours.err"
            "$cli" convert $jobs "$name.hz" "$name.pipe.gb" >/dev/null 2>"$name.pipe.err"
            if ! to_set <"$name.pipe.gb" >"$name.pipe" 2>/dev/null; then
                # HZ errors of a seed can decode to pairs that GB2312 lacks: no such pipeline.
                skipped=$((skipped + 1))
                continue
            fi
            same "$name" "convert from HZ $jobs, $set, $name"
        done
    done
done

# -c against iconv -c: the fortunes as they are hold characters GB2312 lacks.
"$cli" format -c -f UTF-8 -t UTF-8 fortunes.raw c.ours >/dev/null 2>c.ours.err
iconv -c -f UTF-8 -t GB18030 <fortunes.raw 2>/dev/null | gb2312_only |
    "$cli" format - c.gb >/dev/null 2>c.pipe.err
iconv -f GB18030 -t UTF-8 <c.gb >c.pipe
cmp -s c.ours c.pipe || fail "-c: the output differs from iconv -c's pipeline"
grep -qE '^tesselin-cli: fortunes.raw: [0-9]+ characters with no GB2312 form left out$' c.ours.err ||
    fail "-c: no count on standard error: $(cat c.ours.err)"
compared=$((compared + 1))

# Real GB2312 text is never said to be something else.
quiet=(fortunes.gb)
[[ -s $source_dir/bench/corpus/base.gb ]] && quiet+=("$source_dir/bench/corpus/base.gb")
for gb in "${quiet[@]}"; do
    for command in format convert; do
        "$cli" "$command" "$gb" out.gb >/dev/null 2>err
        grep -E 'looks like|lead bytes' err && fail "$command of $gb says it is not GB2312"
        compared=$((compared + 1))
    done
done

echo "charset_equivalence_test: $compared comparisons, $failures failed, $skipped HZ seeds with pairs GB2312 lacks skipped"
((failures == 0))
