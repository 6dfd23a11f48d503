#!/usr/bin/env python3
"""The functions of the engine's sources whose definitions run past a number of lines.

    scripts/function-lengths.py [--limit N] [DIR...]

Lists every function of DIR (default engine/: its .h, .cpp and .re files, whose re2c blocks
count as the lines they are written in) longer than N lines (default 100), signature to closing
brace, longest first, and exits 1 when there is one. Lambdas count within the function that
holds them. Functions are found by universal-ctags (scripts/install-deps.sh test).
"""

import argparse
import json
import pathlib
import subprocess
import sys

SUFFIXES = (".h", ".cpp", ".re")


def functions(paths):
    """(lines, path, first line, name) of every function that ctags finds in the files."""
    out = subprocess.run(
        ["ctags", "--language-force=C++", "--kinds-C++=f", "--fields=+ne",
         "--output-format=json", "-f", "-", *paths],
        check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or "end" not in tag or tag["name"].startswith("__anon"):
            continue  # a lambda: part of the function around it
        yield tag["end"] - tag["line"] + 1, tag["path"], tag["line"], tag["name"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--limit", type=int, default=100)
    ap.add_argument("dirs", nargs="*", default=["engine"])
    args = ap.parse_args()
    paths = sorted(str(p) for d in args.dirs for p in pathlib.Path(d).rglob("*")
                   if p.suffix in SUFFIXES and p.is_file())
    if not paths:
        sys.exit(f"function-lengths: no sources in {' '.join(args.dirs)}")
    found = list(functions(paths))
    if not found:
        sys.exit("function-lengths: ctags found no function")
    long_ones = sorted((f for f in found if f[0] > args.limit), reverse=True)
    for lines, path, first, name in long_ones:
        print(f"{path}:{first}: {name}: {lines} lines")
    print(f"function-lengths: {len(found)} functions, {len(long_ones)} past {args.limit} lines")
    sys.exit(1 if long_ones else 0)


if __name__ == "__main__":
    main()
