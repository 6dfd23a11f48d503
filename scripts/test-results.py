#!/usr/bin/env python3
"""Reads one stage's CTest JUnit file and says what passed, failed and was skipped.

    scripts/test-results.py STAGE JUNIT_FILE COUNTS_FILE

Prints every failed test, and every skipped test with its reason, on standard output, and
writes "PASSED FAILED" to COUNTS_FILE. A skip counts as neither when its reason is a limit that
the machine really has (ALLOWED below); any other skip counts as a failure, because CI's
machine must not have it: a missing package or corpus, a missing capability as root.

A test is skipped when CTest did not run it (its skip exit code, a missing executable), or when
GoogleTest skipped it ("[  SKIPPED ]"). A test that ran is listed too when it skipped a part:
one of its QtTest functions ("SKIP   :"), or a case its script names ("NAME: the X case skipped:
REASON"); it counts as passed when that skip is allowed.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

ROOT = os.geteuid() == 0

# (reason pattern, stages or None for every stage, for whom): the skips that are no failure.
ALLOWED = [
    # the processor lacks an instruction set that a fast path can use
    (r"^no AVX-512|has no avx512 classifier", None, "anyone"),
    # the sanitizers reserve address space beyond any limit: these run in the default stage
    (r"the sanitizers reserve address space|a sanitizer's shadow memory", {"sanitize"}, "anyone"),
    # what only root may do (a second user, mounts, chroot, immutable files, device nodes)
    (r"only root can|needs root|Operation not permitted", None, "non-root"),
]

GTEST_SKIP = re.compile(r":\d+: Skipped\n(.*?)\n*\[  SKIPPED \]", re.S)
QT_SKIP = re.compile(r"^SKIP\s*: (\S+) (.*)$", re.M)
SCRIPT_SKIP = re.compile(r"^[\w.-]+: skipped[:,] (.*)$", re.M)
PART_SKIP = re.compile(r"^[\w.-]+: (.+?) skipped: (.*)$", re.M)


def part_skips(output):
    """The reasons for the parts that a test which ran skipped."""
    return [f"{part}: {reason}" for part, reason in QT_SKIP.findall(output) + PART_SKIP.findall(output)]


def skip_reasons(case, output):
    """The reasons this test was skipped for, or [] when it ran."""
    status = case.get("status")
    qt = [f"{function}: {reason}" for function, reason in QT_SKIP.findall(output)]
    if status not in ("notrun", "disabled") and "[  SKIPPED ]" not in output:
        return []
    found = SCRIPT_SKIP.findall(output)
    found += [" ".join(m.split()).strip() for m in GTEST_SKIP.findall(output)]
    if found or qt:
        return found + qt
    if status == "disabled":
        return ["disabled"]
    skipped = case.find("skipped")
    message = skipped.get("message") if skipped is not None else ""
    return [output.strip()[-300:] or message or "not run, no reason given"]


def allowed(stage, reason):
    for pattern, stages, who in ALLOWED:
        if stages is not None and stage not in stages:
            continue
        if who == "non-root" and ROOT:
            continue
        if re.search(pattern, reason):
            return True
    return False


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: test-results.py STAGE JUNIT_FILE COUNTS_FILE")
    stage, junit, counts = sys.argv[1:]
    passed = failed = 0
    try:
        cases = ElementTree.parse(junit).getroot().iter("testcase")
        cases = list(cases)
    except (OSError, ElementTree.ParseError) as error:
        print(f"{stage}: no test results ({error})")
        cases = []
        failed += 1
    for case in cases:
        name = case.get("name")
        out = case.find("system-out")
        output = (out.text or "") if out is not None else ""
        if case.get("status") == "fail":
            failed += 1
            print(f"{stage}: FAILED {name}")
            continue
        reasons = skip_reasons(case, output)
        parts = [] if reasons else part_skips(output)
        ok = all(allowed(stage, r) for r in reasons + parts)
        if reasons or parts:
            verdict = ("skipped" if reasons else "ran, but skipped a part") if ok else \
                "SKIPPED, NOT ALLOWED HERE (a failure)"
            print(f"{stage}: {verdict} {name}: {'; '.join(r[:300] for r in reasons + parts)}")
        if not ok:
            failed += 1
        elif not reasons:
            passed += 1
    with open(counts, "w") as f:
        f.write(f"{passed} {failed}\n")


if __name__ == "__main__":
    main()
