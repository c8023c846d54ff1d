#!/usr/bin/env python3
"""USB rates of the board as a Linux guest sees them (over usb-redir, in one guest boot):
console output and input, and the drive's write and read rate with dd of 4 MiB, each beside the
full-speed bus's practical limit of about 1 MB/s.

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

FULL_SPEED = 1.0e6  # bytes per second: 12 Mbit/s less the bus's framing and protocol overhead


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
    print(f"{'what':<14} {'bytes':>9} {'seconds':>8} {'rate':>12} {'of full speed':>14}")
    for name, size, secs in rates:
        size, secs = int(size), max(float(secs), 0.01)
        rate = size / secs
        print(f"{name:<14} {size:>9} {secs:>8.2f} {rate / 1e3:>9.0f} kB/s {rate / FULL_SPEED:>13.0%}")
    print(f"(full-speed USB carries about {FULL_SPEED / 1e6:.1f} MB/s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
