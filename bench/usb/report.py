#!/usr/bin/env python3
"""USB rates of the board as a Linux guest sees them (over usb-redir, in one guest boot):
console output and input, and the drive's write and read rate with dd of 4 MiB, each beside the
full-speed bus's limit (about 1 MB/s), which the host board's bus keeps as a board's does.

report.py [--kelpie build/kelpie]

Needs the test guest (../shared/tools/hostvm, installed by tools/install-deps.sh). Reports only:
it never fails because a figure is poor. The guest runs under QEMU without KVM here, so the
figures include its emulation; they bound the board's rates from below.
"""
import argparse
import os
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests" / "system"))

# Full-speed bulk: at most 19 packets of 64 bytes in each 1 ms frame; hosts reach about 1 MB/s.
BUS_CEILING = 19 * 64 * 1000
FULL_SPEED = 1.0e6


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kelpie", default=str(ROOT / "build" / "kelpie"))
    args = ap.parse_args()
    os.environ["KELPIE"] = args.kelpie
    import usbvm  # after KELPIE is set
    why = usbvm.missing()
    if why:
        print(f"usb bench: skipped ({why})")
        return 0
    session = usbvm.Session([])  # a fresh board with its own flash drive
    try:
        _, text = session.run_guest(str(HERE / "guest_bench.sh"), timeout=400)
    finally:
        session.remove()
    rates = re.findall(r"^RATE (\S+) (\d+) ([\d.]+)$", text, re.M)
    if not rates:
        print("usb bench: the guest reported nothing; its output ends:\n" + text[-2000:])
        return 0
    print(f"{'what':<14} {'bytes':>9} {'seconds':>8} {'rate':>12} {'of the bus':>11}")
    for name, size, secs in rates:
        size, secs = int(size), max(float(secs), 0.01)
        rate = size / secs
        print(f"{name:<14} {size:>9} {secs:>8.2f} {rate / 1e3:>7.0f} kB/s {rate / BUS_CEILING:>11.0%}")
    print(f"(full-speed USB: {BUS_CEILING / 1e3:.0f} kB/s of bulk packets at most, about "
          f"{FULL_SPEED / 1e6:.1f} MB/s in practice; the host board paces its bus the same way)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
