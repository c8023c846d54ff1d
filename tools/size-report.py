#!/usr/bin/env python3
"""Flash and RAM taken by each library of the Cortex-M0+ build: size-report.py BUILD_DIR."""
import pathlib
import subprocess
import sys


def main() -> int:
    build = pathlib.Path(sys.argv[1])
    rows = []
    for lib in sorted(build.rglob("*.a")):
        out = subprocess.run(["arm-none-eabi-size", "-t", str(lib)], capture_output=True,
                             text=True, check=True).stdout.splitlines()
        total = out[-1].split()
        text, data, bss = int(total[0]), int(total[1]), int(total[2])
        rows.append((lib.relative_to(build).parent.as_posix() or ".", lib.name, text, data, bss))
    print("Cortex-M0+ size by library (bytes; flash = text + data, RAM = data + bss)")
    print(f"{'folder':<24}{'library':<24}{'flash':>10}{'RAM':>10}")
    for folder, name, text, data, bss in rows:
        print(f"{folder:<24}{name:<24}{text + data:>10}{data + bss:>10}")
    flash = sum(r[2] + r[3] for r in rows)
    ram = sum(r[3] + r[4] for r in rows)
    print(f"{'total':<48}{flash:>10}{ram:>10}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
