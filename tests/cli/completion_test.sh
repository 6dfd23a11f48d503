#!/usr/bin/env bash
# The completions of tesselin-cli that the build made from its table of options, called as each
# shell calls them. bash: COMP_WORDS and COMP_CWORD set for a command line, the completion
# function run, COMPREPLY compared with what a user should be offered; first, the completion's
# table of options has every option that tesselin-cli --help lists. zsh and fish: a table of
# command lines completed by the shell itself (tests/cli/zsh_offers.zsh, fish's complete -C).
# File names come from a scratch directory holding a.gb, b.hz and the directory sub.
# usage: completion_test.sh COMPLETION_DIRECTORY TESSELIN_CLI
set -uo pipefail
dir=$(realpath "$1")
script=$dir/tesselin-cli.bash
cli=$2
here=$(dirname "$(realpath "$0")")
helpers=/usr/share/bash-completion/bash_completion
if [[ ! -r $helpers ]]; then
    echo "completion_test: skipped: bash-completion is not installed ($helpers)"
    exit 77
fi
# shellcheck source=/dev/null
source "$helpers"
# shellcheck source=/dev/null
source "$script"
[[ $(complete -p tesselin-cli) == "complete -F _tesselin_cli tesselin-cli" ]] || {
    echo "completion_test: the script does not register _tesselin_cli for tesselin-cli" >&2
    exit 1
}

# Every option of the help (-w, --width=N) is in the table, with a value where the help gives
# one; every long option of the table is in the help.
failed=0
help_options=$("$cli" --help |
    grep -oE '^ +(-[[:alnum:]], --[[:alnum:]-]+(=[[:upper:]]+)?|--[[:alnum:]-]+(=[[:upper:]]+)?|-[[:alnum:]])( |$)')
while read -r short long; do
    [[ -n $long ]] || long=$short short=
    for name in ${short%,} "${long%%=*}"; do
        kind=$(_tesselin_cli_value_kind "$name")
        if [[ -z $kind ]]; then
            echo "completion_test: $name of tesselin-cli --help is not in the table of $1" >&2
            failed=1
        elif [[ ($long == *=* && $kind == -) || ($long != *=* && $kind != -) ]]; then
            echo "completion_test: the table says $name takes '$kind'; the help shows $long" >&2
            failed=1
        fi
    done
done <<<"$help_options"
# An empty list would let both loops pass without a check.
[[ -n $help_options ]] || { echo "completion_test: no options read from --help" >&2; failed=1; }
[[ -n $(_tesselin_cli_option_names "") ]] ||
    { echo "completion_test: the completion's table is empty" >&2; failed=1; }
for option in $(_tesselin_cli_option_names ""); do
    grep -qE -- "(^| )${option%=}(=| |$)" <<<"$help_options" || {
        echo "completion_test: $option of the table is not in tesselin-cli --help" >&2
        failed=1
    }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch a.gb b.hz
mkdir sub

# Offers for the command line $1, the cursor at its end, sorted and on one line. Words are split
# at blanks and, as bash does, "=" stands as a word of its own.
offers() {
    local line=$1 word
    local -a words=()
    read -r -a words <<<"$line"
    [[ $line == *" " ]] && words+=("")
    COMP_WORDS=()
    for word in "${words[@]}"; do
        if [[ $word == ?*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=")
            [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _tesselin_cli tesselin-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" \
        2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//'
}

all_options="--fixed --from-code= --gb --help --hz --in-place --jobs= --lf --no-sync --output-dir= --output= --rejected= --suffix= --to-code= --variable --version --width="
both_options="--from-code= --help --in-place --jobs= --lf --no-sync --output-dir= --output= --rejected= --suffix= --to-code= --version"
files="a.gb b.hz sub"

# command line (cursor at the end) | what is offered
cases=(
    "tesselin-cli |convert format"
    "tesselin-cli f|format"
    "tesselin-cli x|"
    "tesselin-cli --lf |convert format"
    "tesselin-cli --|$all_options"
    "tesselin-cli format --|$all_options"
    "tesselin-cli convert --|$both_options"
    "tesselin-cli convert --w|"
    "tesselin-cli format --v|--variable --version"
    "tesselin-cli format --re|--rejected="
    "tesselin-cli format -|$all_options -c"
    "tesselin-cli format -f GB18|GB18030"
    "tesselin-cli convert --to-code=GB180|GB18030"
    "tesselin-cli convert -c -t GB18030 |$files"
    "tesselin-cli format |$files"
    "tesselin-cli format a|a.gb"
    "tesselin-cli convert a.gb |$files"
    "tesselin-cli convert a.gb b.hz |$files"
    "tesselin-cli convert a.gb b.hz --l|--lf"
    "tesselin-cli format -w |"
    "tesselin-cli format --width |"
    "tesselin-cli format --width=|"
    "tesselin-cli format --width=7|"
    "tesselin-cli format -w 72 |$files"
    "tesselin-cli format -w 72 a.gb |$files"
    "tesselin-cli format -w 72 a.gb b.hz |$files"
    "tesselin-cli format --width=72 |$files"
    "tesselin-cli format --rejected |$files"
    "tesselin-cli format --rejected b|b.hz"
    "tesselin-cli format --rejected=|$files"
    "tesselin-cli format --rejected=s|sub"
    "tesselin-cli format --rejected a.gb |$files"
    "tesselin-cli format -- |$files"
    "tesselin-cli format -- -|"
    "tesselin-cli format - |$files"
    "tesselin-cli --hz format a.gb |$files"
    "tesselin-cli format --output-dir |sub"
    "tesselin-cli format --output-dir=s|sub"
    "tesselin-cli format -i a.gb |$files"
    "tesselin-cli format --suffix |"
)

for case in "${cases[@]}"; do
    line=${case%%|*}
    want=${case#*|}
    got=$(offers "$line")
    if [[ $got != "$want" ]]; then
        echo "completion_test: '$line': offered '$got', expected '$want'" >&2
        failed=1
    fi
done
# What each kind of value offers, whichever options take it. Character sets are iconv's names.
# kind | word typed | what is offered
kinds=(
    "number||"
    "file|b|b.hz"
    "charset|GB2312|GB2312"
    "charset|UTF-1|UTF-16 UTF-16BE UTF-16LE"
    "charset|NO-SUCH-SET|"
)
if ! iconv --list 2>/dev/null | grep -qx 'GB2312//'; then
    echo "completion_test: iconv --list has no GB2312: character sets not tried"
    kinds=("${kinds[@]:0:2}")
fi
for row in "${kinds[@]}"; do
    IFS='|' read -r kind cur want <<<"$row"
    COMPREPLY=()
    _tesselin_cli_value "$kind" 2>/dev/null
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$want" ]]; then
        echo "completion_test: a $kind value from '$cur': offered '$got', expected '$want'" >&2
        failed=1
    fi
done

# zsh and fish, each as the shell itself completes: command line | what is offered (sorted,
# duplicates and fish's descriptions and directory slashes left out).
shell_cases=(
    "tesselin-cli |convert format"
    "tesselin-cli format --wi|--width"
    "tesselin-cli convert --wi|"
    "tesselin-cli convert --out|--output --output-dir"
    "tesselin-cli format -f GB1803|GB18030"
    "tesselin-cli convert --to-code=UTF-1|UTF-16 UTF-16BE UTF-16LE"
    "tesselin-cli format --output-dir |sub"
    "tesselin-cli format a|a.gb"
    "tesselin-cli convert -i a.gb |$files"
)
zsh_offers() { "$here/zsh_offers.zsh" "$dir" "$1"; }
fish_offers() {
    fish --no-config -c "source $(printf '%q' "$dir/tesselin-cli.fish"); complete -C $(printf '%q' "$1")" |
        cut -f 1 | sed 's,/$,,; s,^--[a-z-]*=,,' # fish offers a value after its "--name="
}
for shell in zsh fish; do
    if ! command -v "$shell" >/dev/null; then
        echo "completion_test: $shell is not installed: its completion not tried (scripts/install-deps.sh installs it)" >&2
        failed=1
        continue
    fi
    for case in "${shell_cases[@]}"; do
        line=${case%%|*}
        want=${case#*|}
        got=$("${shell}_offers" "$line" | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//')
        if [[ $got != "$want" ]]; then
            echo "completion_test: $shell, '$line': offered '$got', expected '$want'" >&2
            failed=1
        fi
    done
done

((failed == 0)) && echo "completion_test: every command line completed as expected"
exit "$failed"
