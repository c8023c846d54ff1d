#!/usr/bin/env python3
"""Benchmark report: each program of bench/suite on the simulated board, CPython 3 and Lua 5.4.

report.py [--kelpie build/kelpie] [--runs 3] [--callgrind] [NAME ...]

Prints, per benchmark, the median wall time of each, the time ratio board/CPython, the peak
resident memory of each process, and (with --callgrind) the board's instruction count, which is
stable on a noisy machine. Reports only: it never fails because a figure is poor.
"""
import argparse
import math
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time

SUITE = pathlib.Path(__file__).resolve().parent / "suite"


def timed(cmd):
    """(seconds, peak RSS in KiB, stdout) of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    _, status, usage = os.wait4(proc.pid, 0) if proc.returncode is None else (0, 0, None)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed: {err.decode(errors='replace')[-300:]}")
    return elapsed, out


def peak_rss_kib(cmd):
    """Peak resident memory of one run, from the kernel's accounting of the child."""
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execvp(cmd[0], cmd)
    _, _, usage = os.wait4(pid, 0)
    return usage.ru_maxrss


def instructions(cmd):
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                       capture_output=True, text=True)
    m = re.search(r"Collected\s*:\s*(\d+)", r.stderr)
    return int(m.group(1)) if m else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kelpie", default=str(pathlib.Path(__file__).resolve().parents[1] /
                                            "build" / "kelpie"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()

    names = args.names or sorted(p.stem for p in SUITE.glob("*.py"))
    lua = shutil.which("lua5.4") or shutil.which("lua")
    rows = []
    print(f"{'benchmark':<12}{'kelpie s':>10}{'cpython s':>11}{'lua s':>8}{'k/cpy':>8}"
          f"{'k/lua':>8}{'kelpie KiB':>12}{'cpy KiB':>9}{'lua KiB':>9}"
          + (f"{'kelpie instr':>16}" if args.callgrind else ""))
    for name in names:
        py = SUITE / f"{name}.py"
        lu = SUITE / f"{name}.lua"
        cmds = {"kelpie": [args.kelpie, "run", str(py)], "cpython": [sys.executable, str(py)]}
        if lua and lu.exists():
            cmds["lua"] = [lua, str(lu)]
        times, rss, outs = {}, {}, {}
        try:
            for key, cmd in cmds.items():
                runs = [timed(cmd) for _ in range(args.runs)]
                times[key] = statistics.median(t for t, _ in runs)
                outs[key] = runs[0][1]
                rss[key] = peak_rss_kib(cmd)
        except RuntimeError as e:
            print(f"{name:<12} not run: {e}")
            continue
        agree = outs["kelpie"].split() == outs["cpython"].split()
        ratio = times["kelpie"] / times["cpython"]
        lua_ratio = times["kelpie"] / times["lua"] if "lua" in times else float("nan")
        line = (f"{name:<12}{times['kelpie']:>10.3f}{times['cpython']:>11.3f}"
                f"{times.get('lua', float('nan')):>8.3f}{ratio:>8.2f}{lua_ratio:>8.2f}"
                f"{rss['kelpie']:>12}{rss['cpython']:>9}{rss.get('lua', 0):>9}")
        if args.callgrind:
            n = instructions(cmds["kelpie"])
            line += f"{n if n is not None else '?':>16}"
        if not agree:
            line += "  (output differs from CPython!)"
        print(line)
        rows.append((ratio, lua_ratio))
    if rows:
        gm = math.exp(sum(math.log(r) for r, _ in rows) / len(rows))
        lr = [l for _, l in rows if not math.isnan(l)]
        gml = math.exp(sum(math.log(l) for l in lr) / len(lr)) if lr else float("nan")
        print(f"geometric mean of time ratios: kelpie/cpython {gm:.2f}, kelpie/lua {gml:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
