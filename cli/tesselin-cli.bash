# bash completion for tesselin-cli                              -*- shell-script -*-
# Installed as share/bash-completion/completions/tesselin-cli, where bash-completion loads it
# the first time the command is completed.

# Every option, one a line: its names, the kind of value it takes, the commands it belongs to.
# Kinds: "-" none, "number", "file", "charset" (a name from iconv --list).
# A new option needs only its line here; the completion test checks the table against --help.
_tesselin_cli_options=(
    "-w --width     number   format"
    "--fixed        -        format"
    "--variable     -        format"
    "--gb           -        format"
    "--hz           -        format"
    "-j --jobs      number   convert format"
    "-f --from-code charset  convert format"
    "-t --to-code   charset  convert format"
    "-c             -        convert format"
    "--lf           -        convert format"
    "--rejected     file     convert format"
    "--no-sync      -        convert format"
    "-h --help      -        convert format"
    "--version      -        convert format"
)
_tesselin_cli_commands="convert format"

# Splits line $1 of the table into _tesselin_cli_names, _tesselin_cli_kind and
# _tesselin_cli_for (the commands).
_tesselin_cli_parse()
{
    local field
    _tesselin_cli_names=() _tesselin_cli_kind='' _tesselin_cli_for=()
    for field in $1; do
        if [[ -z $_tesselin_cli_kind && $field == -?* ]]; then
            _tesselin_cli_names+=("$field")
        elif [[ -z $_tesselin_cli_kind ]]; then
            _tesselin_cli_kind=$field
        else
            _tesselin_cli_for+=("$field")
        fi
    done
}

# Prints the kind of value option $1 takes, or nothing when $1 is no option of the table.
_tesselin_cli_value_kind()
{
    local line name
    for line in "${_tesselin_cli_options[@]}"; do
        _tesselin_cli_parse "$line"
        for name in "${_tesselin_cli_names[@]}"; do
            if [[ $name == "$1" ]]; then
                printf '%s\n' "$_tesselin_cli_kind"
                return
            fi
        done
    done
}

# Prints the options of command $1 (every option while no command is given): an option's long
# name, with "=" when it takes a value, or its short name when it has no long one.
_tesselin_cli_option_names()
{
    local line name offer command
    for line in "${_tesselin_cli_options[@]}"; do
        _tesselin_cli_parse "$line"
        offer=${_tesselin_cli_names[0]}
        for name in "${_tesselin_cli_names[@]}"; do
            if [[ $name == --* ]]; then
                offer=$name
                [[ $_tesselin_cli_kind != - ]] && offer+='='
            fi
        done
        for command in "${_tesselin_cli_for[@]}"; do
            if [[ -z $1 || $command == "$1" ]]; then
                printf '%s\n' "$offer"
                break
            fi
        done
    done
}

_tesselin_cli_value()
{
    case $1 in
    file) _filedir ;;
    charset)
        local names
        names=$(iconv --list 2>/dev/null | tr -s ', ' '\n' | sed 's,//$,,')
        mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
        ;;
    *) COMPREPLY=() ;; # a number: nothing to offer, and no file names either
    esac
}

_tesselin_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local kind
    # --width=N, --rejected=FILE: _init_completion has put the option into prev.
    if [[ $split == true ]] || [[ $prev == -* && $prev != -- ]]; then
        kind=$(_tesselin_cli_value_kind "$prev")
        if [[ -n $kind && $kind != - ]]; then
            _tesselin_cli_value "$kind"
            return
        fi
        [[ $split == true ]] && return
    fi

    # The operands so far: the command, then INPUT and OUTPUT. Values of options are none.
    local i word command='' operands=0 ended=''
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $ended && $word == -- ]]; then
            ended=yes
        elif [[ -z $ended && $word == -?* ]]; then
            kind=$(_tesselin_cli_value_kind "$word")
            [[ -n $kind && $kind != - ]] && ((i++))
        else
            ((operands == 0)) && command=$word
            ((operands++))
        fi
    done

    if [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_tesselin_cli_option_names "$command")" -- "$cur")
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    elif ((operands == 0)); then
        mapfile -t COMPREPLY < <(compgen -W "$_tesselin_cli_commands" -- "$cur")
    elif ((operands < 3)); then
        _filedir
    fi
} &&
    complete -F _tesselin_cli tesselin-cli

# ex: filetype=sh
