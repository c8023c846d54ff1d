#!/usr/bin/env python3
"""Fails when a message text of the generated table appears verbatim in a firmware library.

Usage: check_messages_compressed.py MESSAGES_HEADER LIBRARY...
Texts shorter than 12 bytes, and texts that are also interned names, are not checked (they may
legitimately occur as names or as parts of other data).
"""

import re
import sys


def texts(header):
    with open(header, encoding="utf-8") as f:
        src = f.read()
    for m in re.finditer(r'^    \{("(?:[^"\\]|\\.)*"), \d+\},$', src, re.M):
        lit = m.group(1)[1:-1]
        raw = re.sub(r"\\([0-7]{3})", lambda e: chr(int(e.group(1), 8)), lit)
        raw = raw.replace('\\"', '"').replace("\\\\", "\\")
        yield raw.encode("latin-1")


def main():
    header, libs = sys.argv[1], sys.argv[2:]
    data = b"".join(open(p, "rb").read() for p in libs)
    checked = 0
    found = []
    for t in texts(header):
        if len(t) < 12:
            continue
        checked += 1
        if t in data:
            found.append(t)
    for t in found:
        print("uncompressed message in the firmware: %r" % t)
    print("%d passed, %d failed" % (checked - len(found), len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
