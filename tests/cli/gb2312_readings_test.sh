#!/usr/bin/env bash
# A GB2312 text gives the same result read as GB2312 (-f GB2312, and without -f where its
# start is not UTF-8), as GB18030 (-f GB18030, which writes GB18030: the same bytes) and as UTF-8
# (-f UTF-8 of its UTF-8 form, which writes UTF-8): the same exit status, standard error and
# output, the UTF-8 output compared in GB18030 (iconv, whose GB18030 reads A1AA as U+2014 and
# A1A4 as U+00B7, as tesselin-cli's tables do; its GB2312 does not). For Format in both models
# and encodings at several widths, and for convert whichever way the input goes.
# The texts: a sample of the benchmark's base text (bench/make-corpus.sh --sample: every 8th
# zh_CN man page and the fortunes of fortunes-zh, past the size from which a run is cut into
# pieces), its HZ form, and every fuzz seed made valid GB2312: ASCII and the pairs GB2312 defines
# kept, every other byte from 0x80 left out, from the first byte on.
# usage: gb2312_readings_test.sh TESSELIN_CLI SOURCE_DIR
set -uo pipefail
cli=$(realpath "$1")
source_dir=$(realpath "$2")
for need in /usr/share/games/fortunes/chinese /usr/share/man/zh_CN; do
    if [[ ! -e $need ]]; then
        echo "gb2312_readings_test: skipped: $need is missing (packages fortunes-zh, manpages-zh)"
        exit 77
    fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-readings.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0 compared=0 without_f=0
fail() {
    echo "gb2312_readings_test: $*" >&2
    failures=$((failures + 1))
}

"$source_dir/bench/make-corpus.sh" --sample 8 sample >/dev/null 2>sample.err ||
    { fail "bench/make-corpus.sh --sample failed: $(tail -n 3 sample.err)"; exit 1; }

# The pairs GB2312 defines: those the C library's GB2312 converter reads and writes back.
perl -e 'for $l (0xA1..0xFE) { for $t (0xA1..0xFE) { print chr($l), chr($t), "\n" } }' |
    iconv -c -f GB2312 -t GB2312 >cells 2>/dev/null
gb2312_only() {
    perl -e 'open my $c, "<:raw", "cells" or die; my %cell;
        while (<$c>) { chomp; $cell{$_} = 1 if length == 2 }
        die "no GB2312 pairs\n" if keys %cell < 7000;
        binmode STDIN; binmode STDOUT; local $/; my $s = <STDIN> // "";
        while ($s =~ /\G(?:([\x00-\x7F]+)|([\x80-\xFF])([\x00-\xFF])?)/gc) {
            if (defined $1) { print $1 }
            elsif (defined $3 && $cell{$2 . $3}) { print $2, $3 }
            elsif (defined $3) { pos($s)-- } # the next byte may begin a pair
        }'
}

# read_as_utf8 FILE: whether tesselin-cli reads FILE, given without -f, as UTF-8: it starts with
# a UTF-8 BOM, or the bytes of its first 64 KiB before a 0x1A hold one from 0x80 and all of
# those are in UTF-8 characters (one cut by the 64 KiB counts when more follows).
read_as_utf8() {
    perl -e 'open my $f, "<:raw", $ARGV[0] or die; local $/; my $all = <$f> // "";
        exit 0 if substr($all, 0, 3) eq "\xEF\xBB\xBF";
        my $start = substr($all, 0, 65536); my $cut = length($all) > 65536;
        if ((my $end = index($start, "\x1A")) >= 0) { $start = substr($start, 0, $end); $cut = 0 }
        exit 1 unless $start =~ /[\x80-\xFF]/;
        my $utf8 = qr/[\x00-\x7F]|[\xC2-\xDF][\x80-\xBF]|\xE0[\xA0-\xBF][\x80-\xBF]|[\xE1-\xEC\xEE\xEF][\x80-\xBF]{2}|\xED[\x80-\x9F][\x80-\xBF]|\xF0[\x90-\xBF][\x80-\xBF]{2}|[\xF1-\xF3][\x80-\xBF]{3}|\xF4[\x80-\x8F][\x80-\xBF]{2}/;
        $start =~ s/\G$utf8//g;
        exit 0 if $start eq "";
        exit($cut && length($start) < 4 && $start =~ /^[\xC2-\xF4]/ ? 0 : 1);' "$1"
}

# Each reading in its own directory, its input under the same name in each, so that the
# messages are the same: gb2312/ (also without -f), gb18030/, utf8/ (the UTF-8 form).
mkdir -p gb gb2312 gb18030 none utf8
inputs=(sample)
gb2312_only <sample/base.gb >gb/sample
"$cli" convert -f GB2312 gb/sample gb/sample-hz 2>/dev/null || fail "no HZ form of the sample"
inputs+=(sample-hz)
seeds=0
for seed in "$source_dir"/tests/fuzz/corpus/*/*; do
    [[ -f $seed ]] || continue
    seeds=$((seeds + 1))
    gb2312_only <"$seed" >"gb/seed$seeds"
    inputs+=("seed$seeds")
done
((seeds > 0)) || fail "no fuzz seed in $source_dir/tests/fuzz/corpus"
(($(stat -c %s gb/sample) > 2 * 1024 * 1024)) || fail "the sample is too small to be cut into pieces"

# reading NAME TAG OPTION...: runs the job in TAG/ on NAME, into NAME.out, with its standard
# error in NAME.err and its status in NAME.status.
reading() {
    local name=$1 tag=$2 status=0
    shift 2
    rm -f "$tag/$name.out"
    (cd "$tag" && "$cli" "$@" "$name" "$name.out" 2>"$name.err") || status=$?
    echo "$status" >"$tag/$name.status"
}

# same WHAT NAME TAG: the same status, standard error and output as the GB2312 reading (both
# absent counts as the same); the output of utf8/ in GB18030.
same() {
    local what=$1 name=$2 tag=$3 out=$3/$2.out
    compared=$((compared + 1))
    if [[ $tag == utf8 && -e $out ]]; then
        out=utf8/$name.in-gb
        iconv -f UTF-8 -t GB18030 <"utf8/$name.out" >"$out" ||
            fail "$what: the output is no UTF-8"
    fi
    local a=gb2312/$name b=$tag/$name
    cmp -s "$a.status" "$b.status" ||
        fail "$what: exit $(cat "$b.status"), not $(cat "$a.status"): $(head -c 200 "$b.err")"
    cmp -s "$a.err" "$b.err" ||
        fail "$what: standard error differs: $(head -c 200 "$b.err") / $(head -c 200 "$a.err")"
    { [[ ! -e $a.out && ! -e $out ]] || cmp -s "$a.out" "$out"; } || fail "$what: the outputs differ"
}

jobs=("format --fixed -w 2 --gb" "format --fixed -w 40 --gb" "format --fixed -w 72 --gb"
    "format --variable -w 40 --gb" "format --variable -w 80 --gb" "format --fixed -w 72 --hz"
    "format --variable -w 30 --hz" "convert")
for name in "${inputs[@]}"; do
    iconv -f GB18030 -t UTF-8 <"gb/$name" >"utf8/$name" || { fail "$name has no UTF-8 form"; continue; }
    for tag in gb2312 gb18030 none; do cp "gb/$name" "$tag/$name"; done
    plain=1
    read_as_utf8 "gb/$name" && plain=0
    for job in "${jobs[@]}"; do
        what="$job, $name"
        # shellcheck disable=SC2086 # the job is words
        {
            reading "$name" gb2312 $job -f GB2312
            reading "$name" gb18030 $job -f GB18030
            reading "$name" utf8 $job -f UTF-8
            ((plain)) && reading "$name" none $job
        }
        [[ $(cat "gb2312/$name.status") == 0 ]] ||
            fail "$what: -f GB2312 exited with $(cat "gb2312/$name.status"): $(head -c 200 "gb2312/$name.err")"
        same "$what, -f GB18030" "$name" gb18030
        same "$what, -f UTF-8" "$name" utf8
        if ((plain)); then
            same "$what, without -f" "$name" none
            without_f=$((without_f + 1))
        fi
    done
    rm -f {gb2312,gb18030,none,utf8}/"$name"*
done

echo "gb2312_readings_test: ${#inputs[@]} texts ($seeds fuzz seeds), $compared comparisons" \
    "($without_f without -f), $failures failed"
((failures == 0))
