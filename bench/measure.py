#!/usr/bin/env python3
"""Times tesselin-cli's jobs, cat and the peers on the corpus, all in one run, and prints
the tables as Markdown.

Each command is started directly (posix_spawn, no shell), with its redirections made here, so
that the wall time is the command's own and the peak RSS (from wait4) is the command's alone.
Every output file is removed before each run, so no run pays for freeing an earlier output.
"""

import argparse
import os
import shutil
import statistics
import sys
import time

MIB = 1024 * 1024


class Command:
    """One program run: argv, and the files its standard input and output come from and go to."""

    def __init__(self, name, argv, stdin=None, stdout=None, output=None):
        self.name = name
        self.argv = argv
        self.stdin = stdin
        self.stdout = stdout  # None: /dev/null
        # The files the command writes, removed before each run (a str for one file).
        self.outputs = [output] if isinstance(output, str) else list(output or [])
        self.output = self.outputs[0] if self.outputs else None  # the result file, if any

    def run_once(self, rss_file=None):
        """Wall time of one run; under GNU time, which then writes the peak RSS to rss_file."""
        for output in self.outputs:
            if os.path.exists(output):
                os.unlink(output)
        argv = self.argv
        if rss_file:
            argv = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv
        actions = []
        if self.stdin:
            actions.append((os.POSIX_SPAWN_OPEN, 0, self.stdin, os.O_RDONLY, 0))
        out = self.stdout or os.devnull
        actions.append((os.POSIX_SPAWN_OPEN, 1, out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"measure: {' '.join(argv)} failed with status {status}")
        return elapsed


class Result:
    def __init__(self, command, size, times, rss):
        self.command = command
        self.size = size
        self.median = statistics.median(times)
        self.times = times
        self.rss = rss

    @property
    def mb_per_s(self):
        return self.size / 1e6 / self.median


def measure_together(commands, size, runs, scratch):
    """Runs the commands in turn, round after round, so that a change in the machine's load
    (it is shared) falls on all of them alike; returns one Result per command."""
    rss_file = os.path.join(scratch, "rss")
    times, rss = [], []
    for command in commands:
        # The warm-up (page cache, dynamic loader) runs under GNU time for the peak RSS: spawned
        # from this process, the child would be charged with the interpreter's pages.
        first = command.run_once(rss_file)
        with open(rss_file) as f:
            rss.append(int(f.read().split()[-1]) * 1024)
        # A slow peer's warm-up counts as a run: its seconds dwarf any cache effect.
        times.append([first] if first > 3 else [])
    for _ in range(runs):
        for command, t in zip(commands, times):
            if len(t) < runs:
                t.append(command.run_once())
    return [Result(c, size, t, r) for c, t, r in zip(commands, times, rss)]


def measure(command, size, runs, scratch):
    return measure_together([command], size, runs, scratch)[0]


def replacing(cli, corpus, scratch, mib):
    """GB -> HZ and Format writing a new OUTPUT, replacing an existing one (its new data synced to
    the disk before the rename, the default), and replacing it with --no-sync."""
    gb = os.path.join(corpus, f"gb-{mib}m.txt")
    rows = []
    for job, args in (("GB -> HZ", ["convert"]), ("Format fixed, GB", ["format", "-w", "72"])):
        def command(kind, extra, remove):
            out = os.path.join(scratch, f"replace-{args[0]}-{kind}.out")
            argv = [cli] + args + extra + ["--rejected", "/dev/null", gb, out]
            return Command(f"tesselin-cli {' '.join(args + extra)}", argv,
                           output=out if remove else None)
        rows.append((job, gb, [command("new", [], True), command("sync", [], False),
                               command("nosync", ["--no-sync"], False)]))
    return rows


def have(program):
    return shutil.which(program) is not None


def jobs_for(cli, corpus, scratch, mib, threads=None):
    """The six jobs of tesselin-cli on the corpus of the given size: (job, input, command),
    with -j threads when given (else the default, every online CPU)."""
    gb = os.path.join(corpus, f"gb-{mib}m.txt")
    hz = os.path.join(corpus, f"hz-{mib}m.txt")
    tag = "" if threads is None else f"-j{threads}"
    jobs = [] if threads is None else ["-j", str(threads)]

    def cli_job(name, args, src):
        out = os.path.join(scratch, f"tesselin-{name}{tag}.out")
        rejected = os.path.join(scratch, f"rejected-{name}{tag}")
        argv = [cli] + args + jobs + ["--rejected", rejected, src, out]
        # Both files are new in every run: what replacing one costs is measured on its own.
        return Command("tesselin-cli " + " ".join(args + jobs), argv, output=[out, rejected])

    return [
        ("GB -> HZ", gb, cli_job("gb-hz", ["convert"], gb)),
        ("HZ -> GB", hz, cli_job("hz-gb", ["convert"], hz)),
        ("Format fixed, GB", gb, cli_job("fixed-gb", ["format", "--fixed", "-w", "72", "--gb"], gb)),
        ("Format fixed, HZ", gb, cli_job("fixed-hz", ["format", "--fixed", "-w", "72", "--hz"], gb)),
        ("Format variable, GB", gb, cli_job("variable-gb", ["format", "--variable", "-w", "72", "--gb"], gb)),
        ("Format variable, HZ", gb, cli_job("variable-hz", ["format", "--variable", "-w", "72", "--hz"], gb)),
    ]


def peers_for(job, src, scratch, here):
    """The other tools that do the same job, those that are installed."""
    def piped(name, argv, tag):
        out = os.path.join(scratch, f"peer-{tag}.out")
        return Command(name, argv, stdin=src, stdout=out, output=out)

    python_hz = os.path.join(here, "peer_hz.py")
    peers = []
    if job == "GB -> HZ":
        if have("uconv"):
            peers.append(piped("uconv -f GBK -t HZ", ["uconv", "-f", "GBK", "-t", "HZ"], "uconv"))
        peers.append(piped("python3 hz codec", [sys.executable, python_hz, "encode"], "python"))
        if have("piconv"):
            peers.append(piped("piconv -f gb2312 -t hz", ["piconv", "-f", "gb2312", "-t", "hz"], "piconv"))
    elif job == "HZ -> GB":
        if have("uconv"):
            peers.append(piped("uconv -f HZ -t GBK", ["uconv", "-f", "HZ", "-t", "GBK"], "uconv"))
        peers.append(piped("python3 hz codec", [sys.executable, python_hz, "decode"], "python"))
        if have("piconv"):
            peers.append(piped("piconv -f hz -t gb2312", ["piconv", "-f", "hz", "-t", "gb2312"], "piconv"))
    elif job.startswith("Format") and have("fmt"):
        peers.append(piped("GNU fmt -w 72", ["fmt", "-w", "72"], "fmt"))
    return peers


def cat(src, scratch):
    out = os.path.join(scratch, "cat.out")
    return Command("cat FILE > OUT", ["cat", src], stdout=out, output=out)


def mib(n):
    return f"{n / MIB:.1f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--runs", type=int, default=7, help="timed runs of each command (5 at least)")
    ap.add_argument("--sizes", default="1,8,64", help="MiB sizes for the scaling table")
    ap.add_argument("--threads", default="1,2,4,8",
                    help="-j values for the table of threads (the default, all CPUs, is added)")
    ap.add_argument("--only", choices=["all", "charsets"], default="all",
                    help="charsets: only the table of -f and -t")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(args.scratch, exist_ok=True)
    os.environ["LC_ALL"] = "C"  # the peers see bytes; fmt counts bytes as columns
    sizes = [int(s) for s in args.sizes.split(",")]
    big = max(sizes)
    runs = max(args.runs, 5)

    def progress(text):
        print(f"measure: {text}", file=sys.stderr, flush=True)

    if args.only == "charsets":
        import charset_jobs  # pylint: disable=import-outside-toplevel

        charset_jobs.section(args.cli, args.corpus, args.scratch, big, runs, progress)
        return

    # The main table, on the largest corpus: cat, each job, its peers.
    gb = os.path.join(args.corpus, f"gb-{big}m.txt")
    hz = os.path.join(args.corpus, f"hz-{big}m.txt")
    # Each job is timed in alternation with cat on its input and with its peers.
    cats = {}
    rows = []
    for job, src, command in jobs_for(args.cli, args.corpus, args.scratch, big):
        size = os.path.getsize(src)
        peers = peers_for(job, src, args.scratch, here)
        progress(f"{job}: {command.name}, cat, " + ", ".join(p.name for p in peers))
        ours, copy, *others = measure_together([command, cat(src, args.scratch)] + peers, size,
                                               runs, args.scratch)
        cats.setdefault(src, copy)
        rows.append((job, src, ours, copy, others))

    # The scaling table: the same jobs on every size.
    scaling = {}
    for n in sizes:
        for job, src, command in jobs_for(args.cli, args.corpus, args.scratch, n):
            if n == big:
                scaling[(job, n)] = next(r[2] for r in rows if r[0] == job)
                continue
            progress(f"scaling {n} MiB: {job}")
            scaling[(job, n)] = measure(command, os.path.getsize(src), runs, args.scratch)

    # The table of threads: each job with -j 1, 2, 4, 8 and the default, in alternation with
    # cat, on the largest corpus; every output file and rejected-bytes file must equal -j 1's.
    threads = [int(t) for t in args.threads.split(",")] + [None]
    by_threads = {}
    identical = {}
    for job, src, _ in jobs_for(args.cli, args.corpus, args.scratch, big):
        commands = [next(c for j, _, c in jobs_for(args.cli, args.corpus, args.scratch, big, t)
                         if j == job) for t in threads]
        progress(f"threads: {job}: " + ", ".join(c.name for c in commands) + ", cat")
        *results, copy = measure_together(commands + [cat(src, args.scratch)],
                                          os.path.getsize(src), runs, args.scratch)
        by_threads[job] = (results, copy)
        first = commands[0]
        same = True
        for c in commands[1:]:
            for a, b in ((first.output, c.output),
                         (first.argv[first.argv.index("--rejected") + 1],
                          c.argv[c.argv.index("--rejected") + 1])):
                with open(a, "rb") as fa, open(b, "rb") as fb:
                    same = same and fa.read() == fb.read()
        identical[job] = same

    # The fastest result counts only if it is right: HZ -> GB must give back the GB corpus.
    check_out = os.path.join(args.scratch, "check.out")
    Command("check", [args.cli, "convert", "--lf", hz, check_out], output=check_out).run_once()
    with open(check_out, "rb") as a, open(gb, "rb") as b:
        round_trip = a.read() == b.read()
    os.unlink(check_out)

    print(f"### Jobs on the {big} MiB corpus (median of {runs} runs)\n")
    print(f"HZ -> GB of the HZ corpus (with --lf) gives back the GB corpus byte for byte: "
          f"{'yes' if round_trip else '**no**'}. Load average during the run: "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())} (1, 5, 15 min).\n")
    print("Each job's ratios are to cat and the peers timed in alternation with it; the cat rows "
          "are those of the first job on each corpus.\n")
    print("| Job | Command | Input (MiB) | Median (ms) | MB/s | Peak RSS (MiB) | Throughput / cat's | tesselin-cli speed-up |")
    print("|---|---|---|---|---|---|---|---|")
    for src, r in cats.items():
        kind = "GB" if src == gb else "HZ"
        print(f"| copy ({kind} corpus) | `cat FILE > OUT` | {mib(r.size)} | {r.median * 1e3:.0f} | "
              f"{r.mb_per_s:.0f} | {mib(r.rss)} | 1.00 | |")
    for job, src, ours, c, peers in rows:
        print(f"| **{job}** | `{ours.command.name}` | {mib(ours.size)} | {ours.median * 1e3:.0f} | "
              f"{ours.mb_per_s:.0f} | {mib(ours.rss)} | {ours.mb_per_s / c.mb_per_s:.2f} | |")
        for p in peers:
            print(f"| {job} | `{p.command.name}` | {mib(p.size)} | {p.median * 1e3:.0f} | "
                  f"{p.mb_per_s:.0f} | {mib(p.rss)} | {p.mb_per_s / c.mb_per_s:.2f} | "
                  f"{p.median / ours.median:.1f}x |")

    print(f"\n### Targets on the {big} MiB corpus\n")
    print("| Job | Throughput / cat's (>= 0.33) | Speed-up on the fastest peer (conversions >= 5, Format >= 3) | Peak RSS (< 16 MiB) |")
    print("|---|---|---|---|")

    def mark(ok):
        return "met" if ok else "**not met**"

    def versus_fastest(ours, peers, need):
        """How many times faster ours is than the fastest peer, against the target need."""
        if not peers:
            return "no peer installed"
        fastest = min(peers, key=lambda p: p.median)
        speed = fastest.median / ours.median
        return f"{speed:.1f}x on {fastest.command.name}: {mark(speed >= need)}"

    for job, src, ours, c, peers in rows:
        share = ours.mb_per_s / c.mb_per_s
        need = 3 if job.startswith("Format") else 5
        peer_text = versus_fastest(ours, peers, need)
        print(f"| {job} | {share:.2f}: {mark(share >= 1 / 3)} | {peer_text} | "
              f"{mib(ours.rss)}: {mark(ours.rss < 16 * MIB)} |")

    print(f"\n### Replacing an existing OUTPUT on the {big} MiB corpus (median of {runs} runs)\n")
    print("A run that replaces a file waits until the new data are on the disk before the rename "
          "(fdatasync), so that a power loss cannot leave an empty file in its place; `--no-sync` "
          "skips the wait. The three commands of a job are timed in alternation.\n")
    print("| Job | New OUTPUT (ms) | Replaced, synced (ms) | Replaced, --no-sync (ms) | Cost of the sync |")
    print("|---|---|---|---|---|")
    for job, src, commands in replacing(args.cli, args.corpus, args.scratch, big):
        progress(f"replacing: {job}")
        new, synced, unsynced = measure_together(commands, os.path.getsize(src), runs,
                                                 args.scratch)
        print(f"| {job} | {new.median * 1e3:.0f} | {synced.median * 1e3:.0f} | "
              f"{unsynced.median * 1e3:.0f} | {(synced.median / unsynced.median - 1) * 100:+.0f}% |")

    print(f"\n### Scaling (tesselin-cli, median of {runs} runs)\n")
    head = " | ".join(f"{n} MiB: ms" for n in sizes)
    per = " | ".join(f"{n} MiB: ms/MiB" for n in sizes)
    rss = " | ".join(f"{n} MiB: RSS" for n in sizes)
    print(f"| Job | {head} | {per} | {rss} |")
    print("|---|" + "---|" * (3 * len(sizes)))
    for job, _, _ in jobs_for(args.cli, args.corpus, args.scratch, big):
        results = [scaling[(job, n)] for n in sizes]
        print(f"| {job} | " + " | ".join(f"{r.median * 1e3:.1f}" for r in results) + " | "
              + " | ".join(f"{r.median * 1e3 / (r.size / MIB):.2f}" for r in results) + " | "
              + " | ".join(f"{mib(r.rss)}" for r in results) + " |")


    cores = os.cpu_count()
    names = [f"-j {t}" if t is not None else f"default ({min(cores, 16)})" for t in threads]
    print(f"\n### Threads (tesselin-cli -j N on the {big} MiB corpus, median of {runs} runs, "
          f"{cores} online CPUs)\n")
    print("Each job is timed in alternation with `cat FILE > OUT` on its input; the ratio is to "
          "that cat. Speed-up is on the -j 1 of the same job. Same bytes: the output file and "
          "the rejected bytes of every -j equal those of -j 1.\n")
    print("| Job | " + " | ".join(f"{n}: MB/s" for n in names) + " | "
          + " | ".join(f"{n}: / cat" for n in names) + " | "
          + " | ".join(f"{n}: speed-up" for n in names[1:]) + " | "
          + " | ".join(f"{n}: RSS (MiB)" for n in names) + " | Same bytes |")
    print("|---|" + "---|" * (4 * len(names)))
    for job, (results, copy) in by_threads.items():
        one = results[0]
        print(f"| {job} | " + " | ".join(f"{r.mb_per_s:.0f}" for r in results) + " | "
              + " | ".join(f"{r.mb_per_s / copy.mb_per_s:.2f}" for r in results) + " | "
              + " | ".join(f"{one.median / r.median:.2f}x" for r in results[1:]) + " | "
              + " | ".join(f"{mib(r.rss)}" for r in results) + " | "
              + ("yes" if identical[job] else "**no**") + " |")

    print(f"\n### Targets with all threads ({big} MiB corpus)\n")
    print("| Job | Throughput / cat's (>= 0.5) | Speed-up on the fastest peer (>= 5) | "
          "-j 4 on -j 1 (>= 3.2) | Peak RSS (< 64 MiB; -j 1 < 16 MiB) |")
    print("|---|---|---|---|---|")
    for job, src, ours, c, peers in rows:
        results, copy = by_threads[job]
        default = results[-1]
        share = default.mb_per_s / copy.mb_per_s
        peer_text = versus_fastest(ours, peers, 5)
        four = next((r for t, r in zip(threads, results) if t == 4), None)
        four_text = (f"{results[0].median / four.median:.2f}x: "
                     f"{mark(results[0].median / four.median >= 3.2)}") if four else "not run"
        print(f"| {job} | {share:.2f}: {mark(share >= 0.5)} | {peer_text} | {four_text} | "
              f"{mib(default.rss)}: {mark(default.rss < 64 * MIB)}; {mib(results[0].rss)}: "
              f"{mark(results[0].rss < 16 * MIB)} |")

    import charset_jobs  # pylint: disable=import-outside-toplevel

    charset_jobs.section(args.cli, args.corpus, args.scratch, big, runs, progress)


if __name__ == "__main__":
    main()
