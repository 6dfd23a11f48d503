#!/usr/bin/env bash
# Builds the benchmark corpus in bench/corpus/ (git-ignored), reproducibly:
#   base.gb                  simplified-Chinese text in GB2312: every zh_CN man page of Debian's
#                            manpages-zh rendered to plain text (man, col -b), then fortunes-zh
#   gb-{1,8,64}m.txt         base.gb repeated to 1, 8 and 64 MiB, cut at the last whole line
#   hz-{1,8,64}m.txt         the same text in HZ, encoded by Python's "hz" codec
#   source.utf8              the UTF-8 text base.gb is made from, characters outside GB2312 and all
#   utf8-{1,8,64}m.txt       gb-*m.txt in UTF-8 (every character maps to GB2312 and back)
#   tw-base.utf8             traditional-Chinese text in UTF-8: the translations (msgstr) of the
#                            installed zh_TW message catalogs, rendered by msgunfmt
#   tw-utf8-{1,8,64}m.txt    tw-base.utf8 repeated to 1, 8 and 64 MiB, cut at the last whole line
#   corpus.txt               what the corpus holds (share of GB bytes, line lengths)
# The packages come from bench/run.sh (or apt-get install manpages-zh fortunes-zh gettext
# python3). A second run with the same packages installed gives the same bytes; it rebuilds only
# what is missing, or everything with --force.
#
#   bench/make-corpus.sh --sample N DIR
# writes only DIR/base.gb and DIR/source.utf8, made as above of every N-th man page and the
# fortunes: a smaller text of the same kind, for tests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
force=0 sample_every=0
case "${1:-}" in
--force) force=1 ;;
--sample)
    if (($# != 3)) || [[ ! $2 =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: bench/make-corpus.sh [--force | --sample N DIR]" >&2
        exit 2
    fi
    sample_every=$2 corpus=$3
    ;;
esac

export LC_ALL=C.UTF-8 # one collation and one rendering locale, whatever the caller has
export MANWIDTH=80 MAN_KEEP_FORMATTING=0 MANROFFSEQ= GROFF_NO_SGR=1

mkdir -p "$corpus"
if ((force)); then rm -f "$corpus"/*.txt "$corpus"/*.gb "$corpus"/*.utf8; fi

if ((sample_every > 0)) || [[ ! -s $corpus/base.gb || ! -s $corpus/source.utf8 ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    echo "make-corpus: rendering the zh_CN man pages" >&2
    # One text file per page, rendered in parallel, joined in name order.
    find /usr/share/man/zh_CN -name '*.gz' -type f | sort |
        awk -v every="$sample_every" 'every == 0 || NR % every == 1' >"$work/pages"
    mkdir "$work/man"
    # A page on which troff loops (a few do) is left out whole, after 20 s, so that the corpus
    # does not depend on how far it got.
    # shellcheck disable=SC2016 # expanded by the inner shell: $1 the directory, $2 the page
    xargs -a "$work/pages" -P "$(nproc)" -n 1 sh -c '
        out=$1/$(echo "$2.txt" | tr / _)
        if timeout 20 man -E UTF-8 -l "$2" >"$out.raw" 2>/dev/null; then col -b <"$out.raw" >"$out"; fi
        rm -f "$out.raw"
    ' sh "$work/man"
    if [[ -z "$(ls -A "$work/man")" ]]; then
        echo "make-corpus: no man page was rendered" >&2
        exit 1
    fi
    {
        while read -r page; do
            txt=$work/man/$(echo "$page.txt" | tr / _)
            [[ -f $txt ]] && cat "$txt"
        done <"$work/pages"
        # Fortunes: the "%" lines between them become blank lines, the colour escapes go.
        for f in chinese song100 tang300; do
            sed -e 's/\x1b\[[0-9;]*m//g' -e 's/^%$//' "/usr/share/games/fortunes/$f"
        done
    } >"$work/base.utf8"
    # GB2312 has no form for some characters (traditional forms, symbols): iconv drops them,
    # and exits 1 for it. Any other status, or no text at all, is a failure.
    status=0
    iconv -c -f UTF-8 -t GB2312 <"$work/base.utf8" >"$corpus/base.gb" || status=$?
    if ((status > 1)) || [[ ! -s $corpus/base.gb ]]; then
        echo "make-corpus: iconv made no GB2312 text of the pages (status $status)" >&2
        rm -f "$corpus/base.gb"
        exit 1
    fi
    mv "$work/base.utf8" "$corpus/source.utf8"
    rm -rf "$work"
    trap - EXIT
fi
((sample_every == 0)) || exit 0

# The translations of every installed zh_TW catalog, in name order, each followed by a blank
# line; the catalogs' headers (the translations of "": "Project-Id-Version:", "MIME-Version:",
# "Content-Type:" lines and the like) are left out. (msgexec's builtin 0 writes each
# translation as it is, NUL after it.) Without zh_TW catalogs there is no traditional text.
catalogs=/usr/share/locale/zh_TW/LC_MESSAGES
if [[ ! -s $corpus/tw-base.utf8 ]] && compgen -G "$catalogs/*.mo" >/dev/null; then
    echo "make-corpus: rendering the zh_TW message catalogs" >&2
    find "$catalogs" -name '*.mo' -type f | sort | while read -r mo; do
        msgunfmt "$mo" 2>/dev/null | msgexec -i - 0
    done | python3 -c '
import re, sys
for text in sys.stdin.buffer.read().split(b"\0"):
    if not text.strip() or re.search(rb"^(Project-Id-Version|MIME-Version|Content-Type): ", text, re.M):
        continue
    sys.stdout.buffer.write(text.rstrip(b"\n") + b"\n\n")' >"$corpus/tw-base.utf8.tmp"
    if [[ ! -s $corpus/tw-base.utf8.tmp ]]; then
        echo "make-corpus: no zh_TW message catalog in $catalogs gave any text" >&2
        exit 1
    fi
    mv "$corpus/tw-base.utf8.tmp" "$corpus/tw-base.utf8"
fi
[[ -s $corpus/tw-base.utf8 ]] ||
    echo "make-corpus: no zh_TW message catalog in $catalogs: no traditional text" >&2

# repeat_to SIZE OUT BASE: whole copies of BASE (base.gb unless given), then its first lines up
# to the size, cut after an LF.
repeat_to() {
    local size=$1 out=$2 base=${3:-$corpus/base.gb}
    local tmp=$out.tmp
    : >"$tmp"
    local have=0 len
    len=$(stat -c %s "$base")
    # (each turn adds the whole base: an empty one would never reach the size)
    ((len > 0)) || { echo "make-corpus: $base is empty" >&2; exit 1; }
    while ((have + len <= size)); do
        cat "$base" >>"$tmp"
        have=$((have + len))
    done
    head -c $((size - have)) "$base" | python3 -c '
import sys
data = sys.stdin.buffer.read()
sys.stdout.buffer.write(data[: data.rfind(b"\n") + 1])' >>"$tmp"
    mv "$tmp" "$out"
}

for mib in 1 8 64; do
    gb=$corpus/gb-${mib}m.txt hz=$corpus/hz-${mib}m.txt
    if [[ ! -s $gb ]]; then
        echo "make-corpus: $gb" >&2
        repeat_to $((mib * 1024 * 1024)) "$gb"
    fi
    if [[ ! -s $hz || $hz -ot $gb ]]; then
        echo "make-corpus: $hz" >&2
        python3 - "$gb" "$hz" <<'EOF'
import sys
# Streams the file through the codec; newline="" keeps every line end as it is.
with open(sys.argv[1], encoding="gb2312", newline="") as src, \
     open(sys.argv[2], "w", encoding="hz", newline="") as dst:
    while chunk := src.read(1 << 20):
        dst.write(chunk)
EOF
    fi
    utf8=$corpus/utf8-${mib}m.txt
    if [[ ! -s $utf8 || $utf8 -ot $gb ]]; then
        echo "make-corpus: $utf8" >&2
        # GB2312's bytes as GB18030 reads them (A1AA is U+2014, A1A4 U+00B7), as tesselin-cli does.
        iconv -f GB18030 -t UTF-8 <"$gb" >"$utf8.tmp"
        mv "$utf8.tmp" "$utf8"
    fi
    tw=$corpus/tw-utf8-${mib}m.txt
    if [[ -s $corpus/tw-base.utf8 ]] && [[ ! -s $tw || $tw -ot $corpus/tw-base.utf8 ]]; then
        echo "make-corpus: $tw" >&2
        repeat_to $((mib * 1024 * 1024)) "$tw" "$corpus/tw-base.utf8"
    fi
done

# What the corpus holds, for the README.
python3 - "$corpus/base.gb" "$corpus/gb-64m.txt" "$corpus/hz-64m.txt" "$corpus/tw-base.utf8" \
    >"$corpus/corpus.txt" <<'EOF'
import os, sys, re

base, gb, hz = (open(p, "rb").read() for p in sys.argv[1:4])
tw = open(sys.argv[4], "rb").read() if os.path.exists(sys.argv[4]) else b""
gb_chars = re.compile(rb"[\xA1-\xF7][\x21-\x7E\xA1-\xFE]")
gb_bytes = 2 * len(gb_chars.findall(base))
lines = base.split(b"\n")[:-1]
blank = sum(1 for l in lines if not l.strip(b" \t\f\r"))
lengths = sorted(len(l) for l in lines)

def pct(p):
    return lengths[min(len(lengths) - 1, int(p / 100 * len(lengths)))]

buckets = [(0, 0), (1, 20), (21, 40), (41, 60), (61, 80), (81, 120), (121, 10 ** 9)]
longest_gb = max((len(m) for m in re.findall(rb"(?:[\xA1-\xF7][\x21-\x7E\xA1-\xFE])+", base)), default=0)
print(f"- base text: {len(base)} bytes, {len(lines)} lines ({blank} blank), repeated "
      f"{len(gb) / len(base):.1f} times to {len(gb)} bytes (GB) / {len(hz)} bytes (HZ)")
print(f"- GB bytes (two per GB2312 character): {gb_bytes / len(base):.1%}; "
      f"ASCII bytes: {1 - gb_bytes / len(base):.1%} "
      f"(of them spaces and tabs {(base.count(32) + base.count(9)) / len(base):.1%}, "
      f"line ends {base.count(10) / len(base):.1%})")
print(f"- line length in bytes: median {pct(50)}, 90th percentile {pct(90)}, "
      f"99th {pct(99)}, longest {lengths[-1]}")
print(f"- longest unbroken GB run: {longest_gb} bytes")


def in_gb2312(c):
    code = c.encode("gb18030")
    try:
        return len(code) == 2 and bool(code.decode("gb2312"))
    except UnicodeDecodeError:
        return False


tw_chars = [c for c in tw.decode("utf-8") if ord(c) >= 0x80]
if tw_chars:
    outside = sum(1 for c in tw_chars if not in_gb2312(c))
    print(f"- traditional text (zh_TW catalogs): {len(tw)} bytes, {len(tw_chars)} characters "
          f"from U+0080, {outside / len(tw_chars):.1%} of them outside GB2312")
print()
print("| line length (bytes) | share of lines |")
print("|---|---|")
for lo, hi in buckets:
    n = sum(1 for x in lengths if lo <= x <= hi)
    label = "0 (empty)" if hi == 0 else (f"{lo}-{hi}" if hi < 10 ** 9 else f"over {lo - 1}")
    print(f"| {label} | {n / len(lengths):.1%} |")
EOF
cat "$corpus/corpus.txt"
