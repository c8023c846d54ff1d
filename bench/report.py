#!/usr/bin/env python3
"""Benchmark report: each program of bench/suite on the simulated board, CPython 3 and Lua 5.4.

report.py [--kelpie build/kelpie] [--runs 3] [--callgrind] [--save F] [--before F] [NAME ...]

Prints, per benchmark, the median wall time of each (whole processes), the time ratio
board/CPython, each process's own peak resident memory, the board's heap figures as the firmware
logs them (most bytes live after a collection, most bytes of heap areas taken from the board's
RAM, number of collections), and (with
--callgrind) instruction counts, which are stable on a noisy machine. The last line is the
geometric mean of the ratios. --save writes the figures as JSON; --before F adds the change of
each figure against such a file. Reports only: it never fails because a figure is poor.
"""
import argparse
import json
import math
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SUITE = pathlib.Path(__file__).resolve().parent / "suite"
GNU_TIME = shutil.which("time", path="/usr/bin:/bin")


def timed(cmd):
    """(seconds, stdout) of one run."""
    start = time.perf_counter()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed: {proc.stderr.decode(errors='replace')[-300:]}")
    return elapsed, proc.stdout


def peak_rss_kib(cmd):
    """The program's own peak resident memory. A child forked from this script starts with this
    script's pages counted, so a small separate process (GNU time) forks and measures it."""
    if GNU_TIME is None:
        return None
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as f:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", f.name] + cmd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = f.read().strip().splitlines()
    return int(text[-1]) if text and text[-1].isdigit() else None


def kelpie_heap(kelpie, py):
    """(peak bytes live after a collection, peak bytes of heap areas, collections) the firmware
    logs at the end of the run."""
    with tempfile.NamedTemporaryFile("r", suffix=".log") as f:
        subprocess.run([kelpie, "run", str(py), "--log", f.name],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        peaks = re.findall(r"heap peak: (\d+) bytes live, (\d+) bytes of areas, (\d+) coll",
                           f.read())
    if not peaks:
        return None, None, None
    return (max(int(p[0]) for p in peaks), max(int(p[1]) for p in peaks),
            sum(int(p[2]) for p in peaks))


def instructions(cmd):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                       capture_output=True, text=True)
    m = re.search(r"Collected\s*:\s*(\d+)", r.stderr)
    return int(m.group(1)) if m else None


def geomean(values):
    values = [v for v in values if v is not None and v > 0 and not math.isnan(v)]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def fmt(v, pattern):
    return format(v, pattern) if v is not None else format("-", pattern.split(".")[0].rstrip("f"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kelpie", default=str(pathlib.Path(__file__).resolve().parents[1] /
                                            "build" / "kelpie"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--callgrind", action="store_true",
                    help="also count instructions of every program (kelpie, CPython, Lua)")
    ap.add_argument("--save", help="write the figures to this JSON file")
    ap.add_argument("--before", help="JSON file of an earlier --save: show the change")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()

    names = args.names or sorted(p.stem for p in SUITE.glob("*.py"))
    lua = shutil.which("lua5.4") or shutil.which("lua")
    before = json.loads(pathlib.Path(args.before).read_text()) if args.before else {}
    results = {}
    head = (f"{'benchmark':<12}{'kelpie s':>9}{'cpy s':>7}{'lua s':>7}{'k/cpy':>7}{'k/lua':>7}"
            f"{'k RSS':>7}{'cpy RSS':>8}{'lua RSS':>8}{'heap live':>10}{'heap areas':>11}"
            f"{'GCs':>7}")
    if args.callgrind:
        head += f"{'kelpie Ir':>14}{'cpython Ir':>14}{'lua Ir':>13}{'Ir k/cpy':>9}"
    if before:
        head += f"{'k s was':>9}" + (f"{'Ir change':>10}" if args.callgrind else "")
    print(head + "   (RSS in KiB, heap in bytes)")
    for name in names:
        py = SUITE / f"{name}.py"
        lu = SUITE / f"{name}.lua"
        cmds = {"kelpie": [args.kelpie, "run", str(py)], "cpython": [sys.executable, str(py)]}
        if lua and lu.exists():
            cmds["lua"] = [lua, str(lu)]
        r = {}
        outs = {}
        try:
            for key, cmd in cmds.items():
                runs = [timed(cmd) for _ in range(args.runs)]
                r[key + "_s"] = statistics.median(t for t, _ in runs)
                outs[key] = runs[0][1]
                r[key + "_rss"] = peak_rss_kib(cmd)
                if args.callgrind:
                    r[key + "_ir"] = instructions(cmd)
        except RuntimeError as e:
            print(f"{name:<12} not run: {e}")
            continue
        r["heap_used"], r["heap_areas"], r["collections"] = kelpie_heap(args.kelpie, py)
        r["ratio"] = r["kelpie_s"] / r["cpython_s"]
        r["lua_ratio"] = r["kelpie_s"] / r["lua_s"] if "lua_s" in r else None
        line = (f"{name:<12}{r['kelpie_s']:>9.3f}{r['cpython_s']:>7.3f}{fmt(r.get('lua_s'), '>7.3f')}"
                f"{r['ratio']:>7.2f}{fmt(r['lua_ratio'], '>7.2f')}{fmt(r['kelpie_rss'], '>7')}"
                f"{fmt(r['cpython_rss'], '>8')}{fmt(r.get('lua_rss'), '>8')}"
                f"{fmt(r['heap_used'], '>10')}{fmt(r['heap_areas'], '>11')}"
                f"{fmt(r['collections'], '>7')}")
        if args.callgrind:
            ir_ratio = (r["kelpie_ir"] / r["cpython_ir"]
                        if r.get("kelpie_ir") and r.get("cpython_ir") else None)
            line += (f"{fmt(r.get('kelpie_ir'), '>14')}{fmt(r.get('cpython_ir'), '>14')}"
                     f"{fmt(r.get('lua_ir'), '>13')}{fmt(ir_ratio, '>9.2f')}")
        old = before.get(name)
        if before:
            line += fmt(old and old.get("kelpie_s"), ">9.3f")
            if args.callgrind:
                change = (100.0 * (r["kelpie_ir"] / old["kelpie_ir"] - 1)
                          if old and old.get("kelpie_ir") and r.get("kelpie_ir") else None)
                line += fmt(change, ">+9.1f") + ("%" if change is not None else "")
        if outs["kelpie"].split() != outs["cpython"].split():
            line += "  (output differs from CPython!)"
        print(line, flush=True)
        results[name] = r
    if results:
        rows = results.values()
        line = (f"geometric mean of time ratios: kelpie/cpython "
                f"{geomean(r['ratio'] for r in rows):.2f}, kelpie/lua "
                f"{geomean(r['lua_ratio'] for r in rows):.2f}")
        if args.callgrind:
            line += (", instructions kelpie/cpython " +
                     f"{geomean(r['kelpie_ir'] / r['cpython_ir'] for r in rows if r.get('kelpie_ir') and r.get('cpython_ir')):.2f}")
        print(line)
        if before:
            common = [n for n in results if n in before]
            was = geomean(before[n]["ratio"] for n in common)
            print(f"before: geometric mean kelpie/cpython {was:.2f} over the same benchmarks")
    if args.save:
        pathlib.Path(args.save).write_text(json.dumps(results, indent=1, sort_keys=True) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
