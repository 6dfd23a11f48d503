#!/usr/bin/env python3
"""Reads one stage's CTest JUnit file and says what passed, failed and was skipped.

    scripts/test-results.py STAGE JUNIT_FILE COUNTS_FILE

Prints every failed test, and every skipped test with its reason, on standard output, and
writes "PASSED FAILED" to COUNTS_FILE. A skip counts as neither when its reason is a limit that
the machine really has (ALLOWED below); any other skip counts as a failure, because CI's
machine must not have it: a missing package or corpus, a missing capability as root.

A test is skipped when CTest did not run it (its skip exit code, a missing executable), when
GoogleTest skipped it ("[  SKIPPED ]"), or when QtTest skipped one of its functions ("SKIP   :").
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

ROOT = os.geteuid() == 0

# (reason pattern, stages or None for every stage, for whom): the skips that are no failure.
ALLOWED = [
    # the processor lacks an instruction set that a fast path can use
    (r"^no AVX-512", None, "anyone"),
    # the sanitizers reserve address space beyond any limit: these run in the default stage
    (r"the sanitizers reserve address space", {"sanitize"}, "anyone"),
    # what only root may do (a second user, mounts, chroot, immutable files, device nodes)
    (r"only root can|needs root|Operation not permitted", None, "non-root"),
]

GTEST_SKIP = re.compile(r":\d+: Skipped\n(.*?)\n*\[  SKIPPED \]", re.S)
QT_SKIP = re.compile(r"^SKIP\s*: (\S+) (.*)$", re.M)
SCRIPT_SKIP = re.compile(r"^[\w.-]+: skipped[:,] (.*)$", re.M)


def skip_reasons(case, output):
    """The reasons this test was skipped for, or [] when it ran whole."""
    status = case.get("status")
    qt = [f"{function}: {reason}" for function, reason in QT_SKIP.findall(output)]
    if status not in ("notrun", "disabled") and "[  SKIPPED ]" not in output:
        return qt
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
        if not reasons:
            passed += 1
            continue
        ok = all(allowed(stage, r) for r in reasons)
        verdict = "skipped" if ok else "SKIPPED, NOT ALLOWED HERE (a failure)"
        print(f"{stage}: {verdict} {name}: {'; '.join(r[:300] for r in reasons)}")
        if not ok:
            failed += 1
    with open(counts, "w") as f:
        f.write(f"{passed} {failed}\n")


if __name__ == "__main__":
    main()
