#!/usr/bin/env python3
"""Runs Python test programs on the simulated board and compares their output.

run.py [--nbc NBC_CROSS] KELPIE DIR...: every DIR/*.py is run with `kelpie run`; its output must
equal DIR/name.py.exp byte for byte, and the exit status must be 0 (or the number in a first line
"# exit: N").

With --nbc, each program is first compiled by nbc-cross (under the name code.py, so tracebacks
name the same file) and the board runs a small main program that writes the .nbc file onto its
drive and imports it; the program must then behave exactly as it does from source.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

NBC_MODULE = "_nbcprog"
# The main program that installs and imports the compiled module. The import is on its last line;
# a traceback's frame for it is left out when comparing.
WRAPPER = ("import storage\n"
           "storage.remount('/', readonly=False)\n"
           "f = open('/{name}.nbc', 'wb')\n"
           "f.write({data!r})\n"
           "f.close()\n"
           "storage.remount('/', readonly=True)\n"
           "import {name}\n")
WRAPPER_FRAME = b'  File "code.py", line 7, in <module>\n'


def nbc_program(nbc_cross, prog, work):
    """The main program that runs prog as a compiled module, or None when nbc-cross failed."""
    src = os.path.join(work, "code.py")
    with open(src, "wb") as f:
        f.write(prog.read_bytes())
    out = os.path.join(work, "code.nbc")
    r = subprocess.run([nbc_cross, "code.py", "-o", out], cwd=work, capture_output=True)
    if r.returncode != 0:
        return None
    with open(out, "rb") as f:
        data = f.read()
    wrapper = os.path.join(work, "wrapper.py")
    with open(wrapper, "w") as f:
        f.write(WRAPPER.format(name=NBC_MODULE, data=data))
    return wrapper


def expected_status(source: str) -> int:
    first = source.split("\n", 1)[0]
    if first.startswith("# exit:"):
        return int(first.split(":", 1)[1])
    return 0


def main() -> int:
    args = sys.argv[1:]
    nbc_cross = None
    if args[:1] == ["--nbc"]:
        nbc_cross, args = args[1], args[2:]
    kelpie = args[0]
    failed = 0
    total = 0
    work = tempfile.mkdtemp(prefix="kelpie-py-")
    for d in args[1:]:
        for prog in sorted(pathlib.Path(d).glob("*.py")):
            total += 1
            exp_path = prog.with_suffix(".py.exp")
            want = exp_path.read_bytes() if exp_path.exists() else None
            to_run = str(prog)
            if nbc_cross is not None:
                to_run = nbc_program(nbc_cross, prog, work)
                if to_run is None:
                    print(f"FAIL {prog}: nbc-cross refused it")
                    failed += 1
                    continue
            try:
                r = subprocess.run([kelpie, "run", to_run], capture_output=True, timeout=60)
            except subprocess.TimeoutExpired:
                print(f"FAIL {prog}: timed out")
                failed += 1
                continue
            if nbc_cross is not None:
                r.stdout = r.stdout.replace(b"Traceback (most recent call last):\n" + WRAPPER_FRAME,
                                            b"Traceback (most recent call last):\n", 1)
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
