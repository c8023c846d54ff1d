#!/usr/bin/env python3
"""Runs Python test programs on the simulated board and compares their output.

run.py KELPIE DIR...: every DIR/*.py is run with `kelpie run`; its output must equal DIR/name.py.exp
byte for byte, and the exit status must be 0 (or the number in a first line "# exit: N").
"""
import pathlib
import subprocess
import sys


def expected_status(source: str) -> int:
    first = source.split("\n", 1)[0]
    if first.startswith("# exit:"):
        return int(first.split(":", 1)[1])
    return 0


def main() -> int:
    kelpie = sys.argv[1]
    failed = 0
    total = 0
    for d in sys.argv[2:]:
        for prog in sorted(pathlib.Path(d).glob("*.py")):
            total += 1
            exp_path = prog.with_suffix(".py.exp")
            want = exp_path.read_bytes() if exp_path.exists() else None
            try:
                r = subprocess.run([kelpie, "run", str(prog)], capture_output=True, timeout=60)
            except subprocess.TimeoutExpired:
                print(f"FAIL {prog}: timed out")
                failed += 1
                continue
            status = expected_status(prog.read_text(errors="replace"))
            if want is None:
                print(f"FAIL {prog}: no {exp_path.name}; output was:\n{r.stdout.decode(errors='replace')}")
                failed += 1
            elif r.stdout != want or r.returncode != status:
                failed += 1
                print(f"FAIL {prog} (status {r.returncode}, want {status})")
                got_lines = r.stdout.decode(errors="replace").splitlines()
                want_lines = want.decode(errors="replace").splitlines()
                for i in range(max(len(got_lines), len(want_lines))):
                    g = got_lines[i] if i < len(got_lines) else "<missing>"
                    w = want_lines[i] if i < len(want_lines) else "<missing>"
                    if g != w:
                        print(f"  line {i + 1}: got  {g!r}\n  line {i + 1}: want {w!r}")
                        break
                if r.stderr:
                    print("  stderr:", r.stderr.decode(errors="replace")[:500])
    print(f"{total - failed} of {total} programs passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
