#!/usr/bin/env python3
"""Flash and RAM of the board image per library, from the linker's map file, against the code
partition's budget: image-size-report.py MAP [--code-budget BYTES]. Fails past the budget.

Flash counts what the code partition holds (code, read-only data and the load image of the
initialised data); the second-stage bootloader has its own 256 bytes before it. RAM counts the
static data, stacks included; the rest of the 264 KiB is the heap."""
import re
import sys
from collections import defaultdict

RAM_SIZE = 264 * 1024
CODE_BUDGET = 0x17FF00
OUTPUT = re.compile(r"^(\.[\w.]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
INPUT = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
CONTINUED = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def library_of(path: str) -> str:
    m = re.match(r"^(?:.*/)?([^/]+\.a)\(.*\)$", path)
    if m:
        return m.group(1)
    if "rtos_rp2040.dir" in path or "kelpie_image.dir" in path:
        return "rtos/rp2040 (kernel)"
    if "/arm-none-eabi/" in path or "libgcc" in path:
        return "C library and libgcc"
    return path


def parse(map_text: str):
    lines = map_text[map_text.index("Linker script and memory map"):].splitlines()
    flash, ram = defaultdict(int), defaultdict(int)
    section, address, loaded = None, 0, False
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        m = OUTPUT.match(line)
        if m:
            section, address = m.group(1), int(m.group(2), 16)
            loaded = "load address" in line and section not in (".bss", ".irq_stack")
            continue
        if line and not line[0].isspace():
            section = None
            continue
        if section is None or address == 0 or section == ".boot2":
            continue
        m = INPUT.match(line)
        if m:
            size, path = int(m.group(3), 16), m.group(4)
        elif re.match(r"^ \.\S+$", line) and i < len(lines) and CONTINUED.match(lines[i]):
            c = CONTINUED.match(lines[i])
            i += 1
            size, path = int(c.group(2), 16), c.group(3)
        else:
            continue
        if size == 0 or path.startswith("*"):
            continue
        lib = library_of(path.strip())
        if 0x10000000 <= address < 0x14000000:
            flash[lib] += size
        elif 0x20000000 <= address < 0x20042000:
            ram[lib] += size
            if loaded:
                flash[lib] += size
    # The stack of interrupt handlers is its own output section with no input sections.
    m = re.search(r"^\.irq_stack\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", map_text, re.M)
    if m:
        ram["rtos/rp2040 (kernel)"] += int(m.group(1), 16)
    return flash, ram


def main() -> int:
    args = sys.argv[1:]
    budget = CODE_BUDGET
    if "--code-budget" in args:
        at = args.index("--code-budget")
        budget = int(args[at + 1], 0)
        del args[at:at + 2]
    flash, ram = parse(open(args[0]).read())
    libs = sorted(set(flash) | set(ram), key=lambda l: (-flash[l], -ram[l], l))
    print("Board image size by library (bytes; flash in the code partition, static RAM)")
    print(f"{'library':<44}{'flash':>10}{'RAM':>10}")
    for lib in libs:
        print(f"{lib:<44}{flash[lib]:>10}{ram[lib]:>10}")
    total_flash, total_ram = sum(flash.values()), sum(ram.values())
    print(f"{'total':<44}{total_flash:>10}{total_ram:>10}")
    print(f"code partition: {total_flash} of {budget} bytes used, {budget - total_flash} left "
          f"({100 * total_flash / budget:.1f}%)")
    print(f"RAM: {total_ram} bytes static, {RAM_SIZE - total_ram} left for the heap")
    if total_flash > budget:
        print(f"the image is {total_flash - budget} bytes over the code partition")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
