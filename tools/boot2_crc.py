#!/usr/bin/env python3
"""Pads a second-stage bootloader to 252 bytes and appends the CRC-32 the boot ROM checks
(polynomial 0x04c11db7, initial value 0xffffffff, most significant bit first, no final
inversion): boot2_crc.py RAW.bin OUT.bin."""
import struct
import sys

PAYLOAD = 252


def crc32_msb(data: bytes) -> int:
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def main() -> int:
    raw = open(sys.argv[1], "rb").read()
    if len(raw) > PAYLOAD:
        print(f"boot2_crc: {sys.argv[1]} has {len(raw)} bytes; at most {PAYLOAD} fit",
              file=sys.stderr)
        return 1
    body = raw.ljust(PAYLOAD, b"\0")
    with open(sys.argv[2], "wb") as out:
        out.write(body + struct.pack("<I", crc32_msb(body)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
