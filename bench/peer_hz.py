#!/usr/bin/env python3
"""The Python peer: its "hz" codec streaming standard input to standard output.

encode: GB2312 in, HZ out; decode: HZ in, GB2312 out. Read and written in 1 MiB pieces of
text through the codecs' incremental coders, so memory stays flat whatever the file's size.
"""

import io
import sys

source, target = ("gb2312", "hz") if sys.argv[1] == "encode" else ("hz", "gb2312")
src = io.TextIOWrapper(sys.stdin.buffer, encoding=source, newline="")
dst = io.TextIOWrapper(sys.stdout.buffer, encoding=target, newline="")
while chunk := src.read(1 << 20):
    dst.write(chunk)
dst.flush()
