#!/usr/bin/env bash
# tesselin-cli under the limits a machine sets on threads, memory and output: the default
# threads follow the CPU affinity; -f/-t under a limit of processes completes on the threads
# that could be started; a small address space falls back to fewer threads; a failed write
# (a full device, a closed pipe) ends the run at once, without reading the input to its end.
# Each case is bounded in time; the inputs are made here (8 MiB).
# usage: thread_limits_test.sh TESSELIN_CLI
set -uo pipefail
cli=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-limits.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch" # read by the scratch user below
cd "$scratch" || exit 1
failures=0
checks=0
fail() {
    echo "thread_limits_test: $*" >&2
    failures=$((failures + 1))
}
check() { # condition as a command, then the message when it does not hold
    checks=$((checks + 1))
    "${@:1:$#-1}" || fail "${!#}"
}

# GB text in paragraphs, with blank lines where Format may cut it into pieces.
zh=$'\326\320\316\304'
block=""
for i in $(seq 1 200); do
    block+="$zh abc $zh word $i $zh$zh text"$'\n'
    ((i % 5 == 0)) && block+=$'\n'
done
printf '%s' "$block" >block.gb
: >big.gb
while (($(stat -c %s big.gb) < 8 * 1024 * 1024)); do cat block.gb block.gb block.gb block.gb >>big.gb; done
iconv -f GB2312 -t UTF-8 big.gb >big.utf8 || fail "iconv could not make the UTF-8 input"
"$cli" -j 1 format big.gb ref.gb >/dev/null 2>&1 || fail "format -j 1 failed"
"$cli" -j 1 format -f UTF-8 -t UTF-8 big.utf8 ref.utf8 >/dev/null 2>&1 ||
    fail "format -j 1 -f UTF-8 -t UTF-8 failed"

# 1. The default threads follow the affinity: a run on two CPUs (or the one there is) has no
# more threads than that. The input comes through a FIFO with a pause, so that the run is
# still converting while its threads are counted.
cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
allowed=$(tr ',' '\n' <<<"$cpus" | wc -l)
mkfifo feed
taskset -c "$cpus" timeout 60 "$cli" format feed affinity.gb >/dev/null 2>&1 &
run=$!
{
    cat big.gb
    sleep 1
    cat big.gb
} >feed &
most=0
while kill -0 "$run" 2>/dev/null; do
    # the run's own process: timeout's child
    pid=$(pgrep -P "$run" -x tesselin-cli | head -n 1)
    if [[ -n $pid ]]; then
        n=$(find "/proc/$pid/task" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
        ((n > most)) && most=$n
    fi
    sleep 0.02
done
wait "$run"
check test "$?" -eq 0 "format under taskset -c $cpus failed"
cat big.gb big.gb >twice.gb
"$cli" -j 1 format twice.gb twice-ref.gb >/dev/null 2>&1
check cmp -s affinity.gb twice-ref.gb "format under taskset -c $cpus wrote another output"
check test "$most" -ge 1 "the run's threads were never seen"
check test "$most" -le "$allowed" "format under taskset -c $cpus ran $most threads"

# 2. -f/-t under a limit of processes: it ends, on the threads that could be started, with the
# output of -j 1. Root passes the limit: it runs as a user without that right.
as_user=()
if ((EUID == 0)); then
    as_user=(setpriv --reuid 65534 --regid 65534 --clear-groups)
fi
mkdir -m 1777 out
for n in 2 3 4 8 17; do
    rm -f out/nproc.utf8
    # (LeakSanitizer needs a thread of its own at exit, which the limit may refuse when the user
    # runs other processes: in a sanitizer build, leaks are looked for in the other cases.)
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        timeout 120 prlimit --nproc="$n" "${as_user[@]}" "$cli" format -f UTF-8 -t UTF-8 big.utf8 \
        out/nproc.utf8 >/dev/null 2>nproc.err
    status=$?
    check test "$status" -eq 0 "-f/-t under --nproc=$n exits $status: $(head -c 300 nproc.err)"
    check cmp -s out/nproc.utf8 ref.utf8 "-f/-t under --nproc=$n wrote another output"
done

# 3. A small address space: the default threads fall back to fewer, as -j 1 fits.
if (ulimit -v 30000 && "$cli" --version >/dev/null 2>&1); then
    for jobs in "" "-j 16"; do
        rm -f small.gb
        (ulimit -v 30000 && exec timeout 120 "$cli" $jobs format big.gb small.gb >/dev/null 2>small.err)
        status=$?
        check test "$status" -eq 0 "format $jobs under ulimit -v 30000 exits $status: $(head -c 300 small.err)"
        check cmp -s small.gb ref.gb "format $jobs under ulimit -v 30000 wrote another output"
    done
    # Read in order from a pipe, which cannot be read again: the threads must fit from the start.
    rm -f small.gb
    (ulimit -v 30000 && exec timeout 120 "$cli" format - small.gb <big.gb >/dev/null 2>small.err) &&
        cat big.gb | (ulimit -v 30000 && exec timeout 120 "$cli" format - small.gb >/dev/null 2>small.err)
    status=$?
    check test "$status" -eq 0 "format from a pipe under ulimit -v 30000 exits $status: $(head -c 300 small.err)"
    check cmp -s small.gb ref.gb "format from a pipe under ulimit -v 30000 wrote another output"
    rm -f small.utf8
    (ulimit -v 30000 && exec timeout 120 "$cli" format -f UTF-8 -t UTF-8 big.utf8 small.utf8 >/dev/null 2>small.err)
    status=$?
    check test "$status" -eq 0 "-f/-t under ulimit -v 30000 exits $status: $(head -c 300 small.err)"
    check cmp -s small.utf8 ref.utf8 "-f/-t under ulimit -v 30000 wrote another output"
else
    echo "thread_limits_test: the address space case skipped: this build does not start in 30 MB (a sanitizer's shadow memory)"
fi

# 4. A failed write ends the run at once, with exit 1 and the reason: input without a cut (one
# long paragraph, scanned in one piece) and with cuts (pieces side by side), at -j 1 and the
# default.
for line in abc $'abc\n'; do
    for jobs in "" "-j 1"; do
        yes "$line" | timeout 20 "$cli" $jobs format - /dev/full >/dev/null 2>full.err
        status=${PIPESTATUS[1]}
        check test "$status" -eq 1 "format $jobs - /dev/full exits $status"
        check grep -q "No space left on device" full.err "format $jobs - /dev/full: $(head -c 300 full.err)"
    done
done
# A closed pipe (SIGPIPE ignored, so that the write fails) stops the reading: of 256 MiB
# offered, little is taken.
cat >offer.py <<'PY'
import sys
block = open("block.gb", "rb").read() * 16
offered = 0
try:
    while offered < 256 << 20:
        sys.stdout.buffer.write(block)
        offered += len(block)
    sys.stdout.buffer.flush()
except BrokenPipeError:
    pass
open("offered", "w").write(str(offered))
PY
for jobs in "" "-j 1"; do
    python3 offer.py | (trap '' PIPE && exec timeout 60 "$cli" $jobs format - -) 2>pipe.err | head -c 1000 >/dev/null
    status=${PIPESTATUS[1]}
    offered=$(cat offered)
    check test "$status" -eq 1 "format $jobs into a closed pipe exits $status: $(head -c 300 pipe.err)"
    check grep -q "Broken pipe" pipe.err "format $jobs into a closed pipe: $(head -c 300 pipe.err)"
    check test "$offered" -lt $((64 << 20)) "format $jobs into a closed pipe read $offered bytes"
done

echo "thread_limits_test: $checks checks, $failures failed"
((failures == 0))
