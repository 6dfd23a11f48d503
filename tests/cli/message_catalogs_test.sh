#!/usr/bin/env bash
# The Chinese message catalogs of the installed packages, rendered to text by msgunfmt into a
# temporary directory: every /usr/share/locale/zh_{CN,TW,HK,SG}*/LC_MESSAGES/*.mo.
# For each catalog:
# - format -f UTF-8 -t UTF-8 exits 0, and the output holds every character from U+0080 of the
#   input (every CJK one among them) in order, besides the full-width forms that Format makes of
#   ASCII punctuation;
# - convert -f UTF-8 (to HZ): when every character has a GB2312 form, it exits 0, and
#   convert -t UTF-8 of the HZ exits 0 and gives the input back, up to the spaces and line ends
#   that GB -> HZ adds. Otherwise (Traditional text, and the odd symbol of a Simplified one) it
#   exits 1 with "FILE:LINE:COLUMN: U+XXXX (c) has no GB2312 form" for the first such
#   character and leaves an existing output as it was; with -c it exits 0, counts exactly those characters, and
#   the way back gives the input without them. A catalog without characters from U+0080
#   (one with no messages) is neither GB nor HZ: convert makes no output.
# Prints one line per language: files, characters.
# usage: message_catalogs_test.sh TESSELIN_CLI
set -uo pipefail
cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
characters=(perl "$here/characters.pl")

shopt -s nullglob
catalogs=(/usr/share/locale/zh_{CN,TW,HK,SG}*/LC_MESSAGES/*.mo)
shopt -u nullglob
if ((${#catalogs[@]} == 0)); then
    echo "message_catalogs_test: skipped: no Chinese message catalog is installed" \
        "(/usr/share/locale/zh_*/LC_MESSAGES/*.mo)"
    exit 77
fi
if ! command -v msgunfmt >/dev/null; then
    echo "message_catalogs_test: skipped: msgunfmt is not installed (package gettext)"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-catalogs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0
fail() {
    echo "message_catalogs_test: $*" >&2
    failures=$((failures + 1))
}

# GB2312's characters in UTF-8, one a line: the pairs the C library's GB2312 converter reads
# and writes back, read as GB18030 reads them (A1AA is U+2014, A1A4 U+00B7, as tesselin-cli's
# tables have them).
perl -e 'for $l (0xA1..0xFE) { for $t (0xA1..0xFE) { print chr($l), chr($t), "\n" } }' |
    iconv -c -f GB2312 -t GB2312 2>/dev/null | iconv -f GB18030 -t UTF-8 >gb2312.chars
(($(wc -l <gb2312.chars) > 7000)) || { fail "iconv gave no GB2312 characters"; exit 1; }

# run NAME STATUS COMMAND...: runs COMMAND with its standard error in NAME.err; a status other
# than STATUS fails. The result is whether the status was STATUS.
run() {
    local name=$1 want=$2 status=0
    shift 2
    "$@" >/dev/null 2>"$name.err" || status=$?
    ((status == want)) && return 0
    fail "'$*' exited with $status, not $want: $(head -c 300 "$name.err")"
    return 1
}

# check_catalog MO TEXT: the checks above on MO, rendered to TEXT.
check_catalog() {
    local mo=$1 text=$2
    if ! msgunfmt "$mo" >"$text" 2>/dev/null; then
        fail "msgunfmt could not render $mo"
        return
    fi
    local set
    set=$(grep -m 1 -o 'charset=[A-Za-z0-9_-]*' "$text" | cut -d= -f2)
    if [[ -n $set && ${set^^} != UTF-8 ]]; then
        if ! iconv -f "$set" -t UTF-8 "$text" >"$text.utf8"; then
            fail "$mo: its $set text has no UTF-8 form"
            return
        fi
        mv "$text.utf8" "$text"
    fi
    local census
    census=$("${characters[@]}" census gb2312.chars "$text") || { fail "$mo is no UTF-8"; return; }
    read -r all non_ascii cjk outside line column code <<<"$census"
    total_chars=$((total_chars + all)) total_cjk=$((total_cjk + cjk))
    total_outside=$((total_outside + outside))
    ((outside == 0)) || files_outside=$((files_outside + 1))

    rm -f "$text.fmt" "$text.hz" "$text.back"
    run "$text.fmt" 0 "$cli" format -f UTF-8 -t UTF-8 "$text" "$text.fmt" &&
        { "${characters[@]}" formatted "$text" "$text.fmt" ||
            fail "$mo: format -f UTF-8 -t UTF-8 did not keep every character"; }

    if ((non_ascii == 0)); then
        # Neither GB nor HZ text (a catalog with no message, say): nothing is made.
        run "$text.hz" 0 "$cli" convert --lf -f UTF-8 "$text" "$text.hz" &&
            { [[ ! -e $text.hz ]] || fail "$mo: convert made HZ of a text without GB characters"; }
        return
    fi
    if ((outside == 0)); then
        run "$text.hz" 0 "$cli" convert --lf -f UTF-8 "$text" "$text.hz" &&
            run "$text.back" 0 "$cli" convert --lf -t UTF-8 "$text.hz" "$text.back" &&
            { "${characters[@]}" same-text "$text" "$text.back" ||
                fail "$mo: UTF-8 -> HZ -> UTF-8 did not keep every character"; }
        return
    fi
    local glyph
    glyph=$(perl -CO -e 'print chr hex $ARGV[0]' "${code#U+}")
    echo "an earlier output" >"$text.hz"
    if run "$text.hz" 1 "$cli" convert --lf -f UTF-8 "$text" "$text.hz"; then
        [[ $(cat "$text.hz") == "an earlier output" ]] ||
            fail "$mo: the failed convert -f UTF-8 changed the output it was given"
        grep -qxF "tesselin-cli: $text:$line:$column: $code ($glyph) has no GB2312 form" \
            "$text.hz.err" ||
            fail "$mo: convert -f UTF-8 did not name $code at $line:$column: $(cat "$text.hz.err")"
    fi
    if run "$text.hz" 0 "$cli" convert --lf -c -f UTF-8 "$text" "$text.hz"; then
        local counted="$outside characters"
        ((outside == 1)) && counted="1 character"
        grep -qxF "tesselin-cli: $text: $counted with no GB2312 form left out" "$text.hz.err" ||
            fail "$mo: convert -c -f UTF-8 did not count $outside characters: $(cat "$text.hz.err")"
        run "$text.back" 0 "$cli" convert --lf -t UTF-8 "$text.hz" "$text.back" &&
            { "${characters[@]}" same-text "$text" "$text.back" gb2312.chars ||
                fail "$mo: UTF-8 -> HZ -> UTF-8 with -c lost a character GB2312 has"; }
    fi
}

for language in zh_CN zh_TW zh_HK zh_SG; do
    files=0 total_chars=0 total_cjk=0 total_outside=0 files_outside=0
    for mo in "${catalogs[@]}"; do
        [[ $mo == /usr/share/locale/$language/* || $mo == /usr/share/locale/${language}[@.]* ]] ||
            continue
        files=$((files + 1))
        # The name says where it came from: zh_TW-coreutils.po.
        dir=${mo%/LC_MESSAGES/*}
        name=$(basename "$mo" .mo)
        check_catalog "$mo" "${dir##*/}-$name.po"
    done
    ((files > 0)) || continue
    echo "message_catalogs_test: $language: $files files, $total_chars characters" \
        "($total_cjk CJK, $total_outside with no GB2312 form in $files_outside files)"
done

echo "message_catalogs_test: ${#catalogs[@]} catalogs, $failures failed checks"
((failures == 0))
