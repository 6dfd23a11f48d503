#!/usr/bin/env zsh
# Prints what zsh's completion offers for a command line, one a line, with the completion
# functions of a directory. An interactive zsh in a pseudo-terminal runs a widget that puts the
# line in the buffer and completes it, with compadd made to print the matches it is given
# instead of adding them; the widget says when it is done. A key typed before the line editor
# is ready may be dropped: the key is sent again, up to five times, until the widget has run.
# usage: zsh_offers.zsh DIRECTORY 'COMMAND LINE'
zmodload zsh/zpty || exit 2
dir=$1 line=$2
mark='=offer='
zpty shell zsh -f -i
zpty -w shell "PS1='' PS2='' RPS1=''"
zpty -w shell "fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "compadd() { local -a hits; builtin compadd -O hits \"\$@\";" \
    "print -rl -- \${hits/#/${(q)mark}}; builtin compadd -U -Q -- '' }"
zpty -w shell "typeset -g line=${(q)line}"
zpty -w shell 'offer-line() { BUFFER=$line; CURSOR=$#BUFFER; zle complete-word;' \
    'print -r -- "=comp""leted="; BUFFER= }; zle -N offer-line; bindkey "^T" offer-line'

# What the shell echoed of the lines above is read past first.
zpty -w shell 'print "=rea""dy="'
while zpty -r shell out; do
    [[ ${${out//$'\r'/}%$'\n'} == *'=ready=' ]] && break
done

offers=()
completed=''
for attempt in 1 2 3 4 5; do
    zpty -w -n shell $'\C-t'
    idle=0
    while ((idle < 20)); do
        if ! zpty -r -t shell out; then
            ((idle++))
            sleep 0.1
            continue
        fi
        idle=0
        out=${${out//$'\r'/}%$'\n'}
        # An offer may follow what the line editor draws.
        [[ $out == *"$mark"* ]] && offers+=("${out##*"$mark"}")
        if [[ $out == *'=completed=' ]]; then
            completed=yes
            break
        fi
    done
    [[ -n $completed ]] && break
done
zpty -d shell
[[ -n $completed ]] || { print -u2 "zsh_offers: the completion never ran"; exit 1 }
((${#offers})) && print -rl -- $offers
exit 0
