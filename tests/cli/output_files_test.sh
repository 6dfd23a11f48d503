#!/usr/bin/env bash
# tesselin-cli's outputs as the shell opens them: standard output or /dev/fd/N on the input's
# own file, /dev/fd/N for a descriptor the caller never opened, and outputs that cannot be
# replaced. Each run is bounded in time and in the size of the files it may write.
# usage: output_files_test.sh TESSELIN_CLI
set -uo pipefail
cli=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-outputs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
export cli
printf '\xd6\xd0\xce\xc4 abc\n\xd6\xd0\xce\xc4 def.\n' >orig.gb
printf '\xd6\xd0@\xce\xc4\x01 abc\n' >rejects.gb
printf '@\x01' >rejected.expected
failures=0
checks=0

# name, exit status, standard error (all of it), a check that must hold afterwards, and the
# command line, run by bash in the scratch directory with x.gb a fresh copy of orig.gb.
check() {
    local name=$1 status=$2 err=$3 after=$4 command=$5
    rm -f x.gb out.gb other.gb rejected stderr
    cp orig.gb x.gb
    printf 'other\n' >other.gb
    # 10 MiB at most a file: a run that appends to its own input stops there.
    timeout 60 bash -c "ulimit -f 10240; $command" 2>stderr
    local got=$?
    checks=$((checks + 1))
    if ((got != status)); then
        echo "output_files_test: $name: exit status $got, expected $status" >&2
        failures=$((failures + 1))
    fi
    if [[ $(cat stderr) != "$err" ]]; then
        echo "output_files_test: $name: standard error is '$(cat stderr)', expected '$err'" >&2
        failures=$((failures + 1))
    fi
    if ! bash -c "$after"; then
        echo "output_files_test: $name: afterwards, this does not hold: $after" >&2
        failures=$((failures + 1))
    fi
}

same='input file is output file'
check '>> the input' 1 "tesselin-cli: standard output: $same" 'cmp -s x.gb orig.gb' \
    '"$cli" format x.gb - >>x.gb'
check '1<> the input' 1 "tesselin-cli: standard output: $same" 'cmp -s x.gb orig.gb' \
    '"$cli" format x.gb - 1<>x.gb'
check '>> the input, GB<->HZ' 1 "tesselin-cli: standard output: $same" 'cmp -s x.gb orig.gb' \
    '"$cli" convert x.gb - >>x.gb'
check '/dev/stdout on the input' 1 "tesselin-cli: /dev/stdout: $same" 'cmp -s x.gb orig.gb' \
    '"$cli" format x.gb /dev/stdout >>x.gb'
check '/dev/fd/7 on the input' 1 "tesselin-cli: /dev/fd/7: $same" 'cmp -s x.gb orig.gb' \
    '"$cli" format x.gb /dev/fd/7 7>>x.gb'
check 'standard input and output on one file' 1 "tesselin-cli: standard output: $same" \
    'cmp -s x.gb orig.gb' '"$cli" format - - <x.gb >>x.gb'
"$cli" format orig.gb formatted.gb || exit 1
check '>> another file' 0 '' '{ printf "other\n"; cat formatted.gb; } | cmp -s - other.gb' \
    '"$cli" format x.gb - >>other.gb'

check '--rejected /dev/fd/5, never opened' 1 'tesselin-cli: /dev/fd/5: Bad file descriptor' \
    '[[ ! -e out.gb ]]' '"$cli" format rejects.gb out.gb --rejected /dev/fd/5 5>&-'
# The lowest free numbers, which the run's own directory and temporary file take.
for fd in 3 4 5 6; do
    check "--rejected /dev/fd/$fd, the run's own" 1 \
        "tesselin-cli: /dev/fd/$fd: Bad file descriptor" '[[ ! -e out.gb ]]' \
        "exec 3>&- 4>&- 5>&- 6>&-; \"\$cli\" format rejects.gb out.gb --rejected /dev/fd/$fd"
done
check '--rejected /dev/fd/5, opened by the caller' 0 \
    'tesselin-cli: 2 rejected bytes written to /dev/fd/5' \
    'cmp -s rejected rejected.expected && [[ -s out.gb ]]' \
    '"$cli" format rejects.gb out.gb --rejected /dev/fd/5 5>rejected'
check 'OUTPUT /dev/fd/5, never opened' 1 'tesselin-cli: /dev/fd/5: Bad file descriptor' true \
    '"$cli" format x.gb /dev/fd/5 5>&-'

# /proc makes no file: root, who may write /proc/version itself, is told so; another user may
# not write the file.
if [[ $(id -u) == 0 ]]; then
    reason='the directory /proc is not writable'
else
    reason='Permission denied'
fi
check '/proc/version' 1 "tesselin-cli: /proc/version: $reason" true \
    '"$cli" format x.gb /proc/version'
check 'a new file in /proc' 1 \
    'tesselin-cli: /proc/tesselin-new: the directory /proc is not writable' \
    '[[ ! -e /proc/tesselin-new ]]' '"$cli" format x.gb /proc/tesselin-new'

# Another user's link planted as a directory in a sticky directory: root's run follows it
# neither to overwrite a file nor to make one, whatever fs.protected_symlinks says.
if [[ $(id -u) == 0 ]]; then
    chmod 755 "$scratch"
    mkdir -m 1777 shared
    mkdir -m 700 private
    printf 'root only\n' >private/precious
    cp private/precious precious.expected
    setpriv --reuid=65534 --regid=65534 --clear-groups ln -s "$scratch/private" shared/sub ||
        exit 1
    planted='not followed: a symlink of another user in a sticky directory that others may write'
    check "another user's link as the directory" 1 \
        "tesselin-cli: shared/sub/precious: $planted" 'cmp -s private/precious precious.expected' \
        '"$cli" format x.gb shared/sub/precious'
    check "another user's link as the directory, a new file" 1 \
        "tesselin-cli: shared/sub/planted: $planted" '[[ ! -e private/planted ]]' \
        '"$cli" convert x.gb shared/sub/planted'
else
    echo "output_files_test: the planted links need root to run as a second user: not run"
fi

echo "output_files_test: $checks runs, $failures failed"
((failures == 0))
