"""The three typical uses of -f and -t, timed on the UTF-8 corpus against the same job on the
GB2312 corpus, the iconv pipeline and uconv; and checked: the same bytes as the iconv
pipeline, and no "not GB2312" line for the GB2312 corpus. And Format of real Traditional text
against the same job on the Simplified UTF-8 corpus."""

import os
import shlex
import subprocess

from measure import Command, have, measure_together, mib


def _pipeline(name, script, out):
    return Command(name, ["sh", "-c", script], output=out)


def uses(cli, corpus, scratch, n):
    """(use, input, ours, the same job on GB2312 input, peers) for the corpus of n MiB."""
    utf8 = os.path.join(corpus, f"utf8-{n}m.txt")
    gb = os.path.join(corpus, f"gb-{n}m.txt")
    hz = os.path.join(corpus, f"hz-{n}m.txt")
    rejected = os.path.join(scratch, "rejected")

    def out(tag):
        return os.path.join(scratch, f"charset-{tag}.out")

    def cli_job(tag, args, src):
        argv = [cli] + args + ["--rejected", rejected, src, out(tag)]
        return Command("tesselin-cli " + " ".join(args), argv, output=out(tag))

    q = shlex.quote
    fmt = ["format", "--fixed", "-w", "72", "--gb"]
    rows = []

    # Reflow UTF-8 Chinese text: format -f UTF-8 -t UTF-8.
    peers = [_pipeline("iconv | tesselin-cli format | iconv",
                       f"iconv -f UTF-8 -t GB18030 {q(utf8)} | {q(cli)} {' '.join(fmt)} - - | "
                       f"iconv -f GB18030 -t UTF-8 > {q(out('fmt-pipe'))}", out("fmt-pipe"))]
    rows.append(("Format fixed, UTF-8 -> UTF-8", utf8,
                 cli_job("fmt", fmt + ["-f", "UTF-8", "-t", "UTF-8"], utf8),
                 cli_job("fmt-gb", fmt, gb), peers))

    # An HZ archive to UTF-8: convert -t UTF-8.
    peers = [_pipeline("tesselin-cli convert | iconv",
                       f"{q(cli)} convert {q(hz)} - | iconv -f GB18030 -t UTF-8 > "
                       f"{q(out('hz-pipe'))}", out("hz-pipe"))]
    if have("uconv"):
        peers.append(Command("uconv -f HZ -t UTF-8", ["uconv", "-f", "HZ", "-t", "UTF-8"],
                             stdin=hz, stdout=out("hz-uconv"), output=out("hz-uconv")))
    rows.append(("HZ -> UTF-8", hz, cli_job("hz", ["convert", "-t", "UTF-8"], hz),
                 cli_job("hz-gb", ["convert"], hz), peers))

    # UTF-8 to HZ: convert -f UTF-8.
    peers = [_pipeline("iconv | tesselin-cli convert",
                       f"iconv -f UTF-8 -t GB18030 {q(utf8)} | {q(cli)} convert - "
                       f"{q(out('to-hz-pipe'))}", out("to-hz-pipe"))]
    if have("uconv"):
        # -c: glibc reads GB2312's A1A4 as U+30FB, which ICU's HZ does not hold.
        peers.append(Command("uconv -c -f UTF-8 -t HZ", ["uconv", "-c", "-f", "UTF-8", "-t", "HZ"],
                             stdin=utf8, stdout=out("to-hz-uconv"), output=out("to-hz-uconv")))
    rows.append(("UTF-8 -> HZ", utf8, cli_job("to-hz", ["convert", "-f", "UTF-8"], utf8),
                 cli_job("to-hz-gb", ["convert"], gb), peers))
    return rows


def _same_as_pipeline(ours, pipeline):
    """Runs both once more and compares what they wrote."""
    ours.run_once()
    pipeline.run_once()
    with open(ours.output, "rb") as a, open(pipeline.output, "rb") as b:
        return a.read() == b.read()


def _quiet_on_gb(cli, corpus, scratch, n):
    """True when neither command says the GB2312 corpus is something else."""
    gb = os.path.join(corpus, f"gb-{n}m.txt")
    for command in ("format", "convert"):
        run = subprocess.run([cli, command, "--rejected", os.devnull, gb,
                              os.path.join(scratch, "quiet.out")],
                             stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, check=False)
        if run.returncode != 0 or b"looks like" in run.stderr or b"lead bytes" in run.stderr:
            return False
    return True


def _fails(command):
    """The first line of what the command says when it fails, or None when it exits 0."""
    run = subprocess.run(command.argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         check=False)
    if run.returncode == 0:
        return None
    return f"exit {run.returncode}: " + run.stderr.decode(errors="replace").split("\n")[0]


def traditional(cli, corpus, scratch, n, runs, progress):
    """Prints the table of Format on the Traditional text (tw-utf8-*m.txt) beside the same job
    on the Simplified UTF-8 corpus, at the default threads and at -j 1."""
    tw = os.path.join(corpus, f"tw-utf8-{n}m.txt")
    utf8 = os.path.join(corpus, f"utf8-{n}m.txt")
    print(f"\n### Traditional Chinese on the {n} MiB corpus (median of {runs} runs)\n")
    if not os.path.exists(tw):
        print(f"Not measured: no {tw} (bench/make-corpus.sh makes it of the zh_TW message "
              "catalogs).")
        return
    fmt = ["format", "--fixed", "-w", "72", "--gb", "-f", "UTF-8", "-t", "UTF-8"]
    rejected = os.path.join(scratch, "rejected")

    def job(tag, jobs, src):
        out = os.path.join(scratch, f"charset-{tag}.out")
        args = fmt + jobs
        return Command("tesselin-cli " + " ".join(args), [cli] + args + ["--rejected", rejected,
                                                                          src, out], output=out)

    print("The Traditional text is the translations of the zh_TW message catalogs, a third of its "
          "characters outside GB2312; each job is timed in alternation with the same job on the "
          "Simplified UTF-8 corpus (target: at least 0.8 of its MB/s).\n")
    print("| Threads | Text | Command | Input (MiB) | Median (ms) | MB/s | Peak RSS (MiB) | "
          "MB/s / Simplified's (>= 0.8) |")
    print("|---|---|---|---|---|---|---|---|")
    for threads, tag, jobs in (("default", "default", []), ("-j 1", "j1", ["-j", "1"])):
        ours, simplified = job(f"trad-{tag}", jobs, tw), job(f"simp-{tag}", jobs, utf8)
        failure = _fails(ours)
        if failure:
            print(f"| {threads} | Traditional | `{ours.name}` | {mib(os.path.getsize(tw))} | "
                  f"not measured: {failure} | | | |")
            continue
        progress(f"Traditional text, {threads}: {ours.name}, the same on Simplified")
        t, s = measure_together([ours, simplified], os.path.getsize(tw), runs, scratch)
        s.size = os.path.getsize(utf8)
        share = t.mb_per_s / s.mb_per_s
        for text, r, last in (("**Traditional**", t, f"{share:.2f}: "
                               f"{'met' if share >= 0.8 else '**not met**'}"),
                              ("Simplified", s, "1.00")):
            print(f"| {threads} | {text} | `{r.command.name}` | {mib(r.size)} | "
                  f"{r.median * 1e3:.0f} | {r.mb_per_s:.0f} | {mib(r.rss)} | {last} |")


def section(cli, corpus, scratch, n, runs, progress):
    """Prints the table of the three uses on the n MiB corpus."""
    results = []
    for use, src, ours, base, peers in uses(cli, corpus, scratch, n):
        progress(f"{use}: {ours.name}, the same job on GB2312, " + ", ".join(p.name for p in peers))
        measured = measure_together([ours, base] + peers, os.path.getsize(src), runs, scratch)
        measured[1].size = os.path.getsize(base.argv[-2])  # the GB2312 input of the same job
        same = _same_as_pipeline(ours, peers[0])
        results.append((use, measured, same))
    quiet = _quiet_on_gb(cli, corpus, scratch, n)

    print(f"\n### Character sets on the {n} MiB corpus (median of {runs} runs)\n")
    print("The UTF-8 corpus is the GB2312 corpus in UTF-8 (every character maps). Each use is "
          "timed in alternation with the same job on the GB2312 corpus (target: at most 1.25 times "
          "its time) and with its peers. Output identical to the iconv pipeline's: "
          + ", ".join(f"{u}: {'yes' if s else '**no**'}" for u, _, s in results)
          + f". No line on standard error for the GB2312 corpus: {'yes' if quiet else '**no**'}.\n")
    print("| Use | Command | Input (MiB) | Median (ms) | MB/s | Peak RSS (MiB) | Time / same job on GB2312 (<= 1.25) | tesselin-cli speed-up |")
    print("|---|---|---|---|---|---|---|---|")
    for use, (ours, base, *peers), _ in results:
        ratio = ours.median / base.median
        print(f"| **{use}** | `{ours.command.name}` | {mib(ours.size)} | {ours.median * 1e3:.0f} | "
              f"{ours.mb_per_s:.0f} | {mib(ours.rss)} | {ratio:.2f}: "
              f"{'met' if ratio <= 1.25 else '**not met**'} | |")
        print(f"| {use} | `{base.command.name}` (GB2312 input) | {mib(base.size)} | "
              f"{base.median * 1e3:.0f} | {base.mb_per_s:.0f} | {mib(base.rss)} | 1.00 | |")
        for p in peers:
            print(f"| {use} | `{p.command.name}` | {mib(p.size)} | {p.median * 1e3:.0f} | "
                  f"{p.mb_per_s:.0f} | {mib(p.rss)} | | {p.median / ours.median:.1f}x |")

    traditional(cli, corpus, scratch, n, runs, progress)
