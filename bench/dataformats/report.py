#!/usr/bin/env python3
"""Rates of json and msgpack on the simulated board beside CPython's json, on one 10 KiB
document.

report.py [--kelpie build/kelpie] [--seconds 1.0] [--callgrind]

The document is built here (deterministically) and handed to both: the board times
json.loads, json.dumps, msgpack.pack and msgpack.unpack with supervisor.ticks_ms; CPython times
json.loads and json.dumps. Prints runs and KiB of JSON text per second for each, and with
--callgrind the board's instructions per run (from valgrind, stable on a noisy machine).
Reports only: it never fails because a figure is poor.
"""
import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOC_BYTES = 10 * 1024


def document():
    """A JSON text of about 10 KiB: records of strings, integers, floats, booleans and nulls,
    nested lists and dictionaries, as a configuration file or a sensor log might hold."""
    records = []
    i = 0
    while True:
        records.append({
            "id": i,
            "name": "sensor-%03d" % i,
            "ok": i % 3 != 0,
            "reading": round(20.5 + (i * 37 % 100) / 8.0, 3),
            "tags": ["t%d" % (i % 7), "zone-%d" % (i % 4)],
            "limits": {"low": -5 - i % 10, "high": 100 + i, "unit": "°C"},
            "note": None if i % 5 else "re-calibrated \"soon\"\n",
        })
        text = json.dumps({"version": 3, "records": records})
        if len(text) >= DOC_BYTES:
            return text
        i += 1


BOARD_PROGRAM = '''
import json
import msgpack
import supervisor
from io import BytesIO

TEXT = {text!r}
SECONDS = {seconds!r}
ONLY = {only!r}  # with a name: run just that operation COUNT times, untimed
COUNT = {count!r}


def rate(name, fn):
    fn()
    runs = 0
    t0 = supervisor.ticks_ms()
    while True:
        fn()
        runs += 1
        ms = (supervisor.ticks_ms() - t0) % (1 << 29)
        if ms >= SECONDS * 1000:
            break
    print(name, runs, ms)


value = json.loads(TEXT)
out = BytesIO()
msgpack.pack(value, out)
packed = out.getvalue()
print('msgpack_bytes', len(packed), 1)


def pack():
    msgpack.pack(value, BytesIO())


def unpack():
    msgpack.unpack(BytesIO(packed))


OPS = [('json.loads', lambda: json.loads(TEXT)), ('json.dumps', lambda: json.dumps(value)),
       ('msgpack.pack', pack), ('msgpack.unpack', unpack)]
for name, fn in OPS:
    if ONLY is None:
        rate(name, fn)
    elif name == ONLY:
        for _ in range(COUNT):
            fn()
'''
OPS = ["json.loads", "json.dumps", "msgpack.pack", "msgpack.unpack"]


def board_file(text, seconds, only=None, count=0):
    fd, path = tempfile.mkstemp(prefix="kelpie-bench-", suffix=".py")
    with os.fdopen(fd, "w") as f:
        f.write(BOARD_PROGRAM.format(text=text, seconds=seconds, only=only, count=count))
    return path


def instructions(cmd):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                       capture_output=True, text=True)
    m = re.search(r"Collected\s*:\s*(\d+)", r.stderr)
    return int(m.group(1)) if m else None


def board_instructions(kelpie, text, op, count=10):
    """Instructions of one run of op: count runs against none, after the same set-up."""
    totals = []
    for n in (0, count):
        path = board_file(text, 0, op, n)
        try:
            totals.append(instructions([kelpie, "run", path]))
        finally:
            os.unlink(path)
    if None in totals:
        return None
    return (totals[1] - totals[0]) // count


def board_rates(kelpie, text, seconds):
    path = board_file(text, seconds)
    try:
        r = subprocess.run([kelpie, "run", path], capture_output=True, text=True, timeout=300)
    finally:
        os.unlink(path)
    if r.returncode != 0:
        print("board run failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])
        return {}, None
    rates, packed = {}, None
    for line in r.stdout.splitlines():
        name, a, b = line.split()
        if name == "msgpack_bytes":
            packed = int(a)
        else:
            rates[name] = int(a) / (int(b) / 1000.0)
    return rates, packed


def cpython_rates(text, seconds):
    value = json.loads(text)
    rates = {}
    for name, fn in [("json.loads", lambda: json.loads(text)),
                     ("json.dumps", lambda: json.dumps(value))]:
        fn()
        runs = 0
        start = time.perf_counter()
        while True:
            fn()
            runs += 1
            elapsed = time.perf_counter() - start
            if elapsed >= seconds:
                break
        rates[name] = runs / elapsed
    return rates


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kelpie", default=str(ROOT / "build" / "kelpie"))
    ap.add_argument("--seconds", type=float, default=1.0)
    ap.add_argument("--callgrind", action="store_true")
    args = ap.parse_args()
    text = document()
    kib = len(text.encode()) / 1024.0
    board, packed = board_rates(args.kelpie, text, args.seconds)
    host = cpython_rates(text, args.seconds)
    print(f"document: {len(text.encode())} bytes of JSON"
          + (f", {packed} bytes as MessagePack" if packed else ""))
    print(f"{'operation':<16}{'board runs/s':>14}{'board KiB/s':>13}{'CPython runs/s':>16}"
          f"{'CPython KiB/s':>15}{'CPython/board':>15}"
          + (f"{'board instr/run':>17}" if args.callgrind else ""))
    for name in OPS:
        b = board.get(name)
        h = host.get(name)
        cells = [f"{b:14.1f}" if b else f"{'-':>14}", f"{b * kib:13.1f}" if b else f"{'-':>13}",
                 f"{h:16.1f}" if h else f"{'-':>16}", f"{h * kib:15.1f}" if h else f"{'-':>15}",
                 f"{h / b:15.1f}" if b and h else f"{'-':>15}"]
        if args.callgrind:
            n = board_instructions(args.kelpie, text, name)
            cells.append(f"{n if n is not None else '?':>17}")
        print(f"{name:<16}" + "".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
