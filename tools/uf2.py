#!/usr/bin/env python3
"""Writes a flash image (bytes from 0x10000000 up) as a UF2 file for the RP2040's boot ROM:
256 bytes of payload per 512-byte block, with the chip's family id: uf2.py IN.bin OUT.uf2."""
import struct
import sys

MAGIC0, MAGIC1, MAGIC_END = 0x0A324655, 0x9E5D5157, 0x0AB16F30
FLAG_FAMILY_ID = 0x00002000
RP2040_FAMILY = 0xE48BFF56
FLASH_BASE = 0x10000000
PAYLOAD = 256


def to_uf2(image: bytes) -> bytes:
    count = (len(image) + PAYLOAD - 1) // PAYLOAD
    blocks = []
    for i in range(count):
        data = image[i * PAYLOAD:(i + 1) * PAYLOAD].ljust(476, b"\0")
        head = struct.pack("<8I", MAGIC0, MAGIC1, FLAG_FAMILY_ID, FLASH_BASE + i * PAYLOAD,
                           PAYLOAD, i, count, RP2040_FAMILY)
        blocks.append(head + data + struct.pack("<I", MAGIC_END))
    return b"".join(blocks)


def main() -> int:
    image = open(sys.argv[1], "rb").read()
    with open(sys.argv[2], "wb") as out:
        out.write(to_uf2(image))
    return 0


if __name__ == "__main__":
    sys.exit(main())
