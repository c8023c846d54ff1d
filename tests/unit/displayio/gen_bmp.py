#!/usr/bin/env python3
"""Writes BMP files of every depth the firmware reads, with the pixels an independent decoder
(the Python imaging library) sees in them.

gen_bmp.py OUTDIR: for each case, OUTDIR/NAME.bmp and OUTDIR/NAME.txt. The text file's first line
is "WIDTH HEIGHT RBITS GBITS BBITS" (the significant bits of each channel), then one line per row,
top row first, of 0xRRGGBB values as the library decodes them.

The library writes the 1-, 8-, 24- and 32-bit files itself; the 2-, 4- and 16-bit forms and the
header variants it cannot write are put together here and only decoded by the library.
"""
import os
import random
import struct
import sys

from PIL import Image


def bmp_bytes(width, height, bits, rows, palette=None, compression=0, masks=None,
              header_size=40, colors_used=0, top_down=False):
    """A BMP file of rows (top row first, each a list of raw pixel values)."""
    stride = ((bits * width + 31) // 32) * 4
    data = bytearray()
    stored = rows if top_down else list(reversed(rows))
    for row in stored:
        line = bytearray()
        if bits < 8:
            acc, n = 0, 0
            for v in row:
                acc = (acc << bits) | v
                n += bits
                if n == 8:
                    line.append(acc)
                    acc, n = 0, 0
            if n:
                line.append(acc << (8 - n))
        else:
            for v in row:
                line += v.to_bytes(bits // 8, "little")
        data += line + bytes(stride - len(line))
    table = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0x5A)
                     for c in (palette or []))
    extra = b""
    if masks and header_size == 40:
        extra = struct.pack("<III", *masks)
    info = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1,
                       bits, compression, len(data), 2835, 2835, colors_used, 0)
    if header_size > 40:
        m = masks or (0, 0, 0)
        info += struct.pack("<IIII", m[0], m[1], m[2], 0) + bytes(header_size - 56)
    offset = 14 + len(info) + len(extra) + len(table)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return head + info + extra + table + bytes(data)


def pil_cases(rnd):
    w, h = 13, 7
    img = Image.new("P", (w, h))
    img.putpalette([rnd.randrange(256) for _ in range(256 * 3)])
    img.putdata([rnd.randrange(256) for _ in range(w * h)])
    yield "pil_p8", img
    grey = Image.new("L", (w, h))
    grey.putdata([rnd.randrange(256) for _ in range(w * h)])
    yield "pil_l8", grey
    mono = Image.new("1", (33, 5))
    mono.putdata([rnd.choice((0, 255)) for _ in range(33 * 5)])
    yield "pil_1", mono
    rgb = Image.new("RGB", (w, h))
    rgb.putdata([tuple(rnd.randrange(256) for _ in range(3)) for _ in range(w * h)])
    yield "pil_rgb24", rgb
    rgba = Image.new("RGBA", (w, h))
    rgba.putdata([tuple(rnd.randrange(256) for _ in range(3)) + (rnd.choice((0, 0xFF, 0x80)),)
                  for _ in range(w * h)])
    yield "pil_rgba32", rgba


def hand_cases(rnd):
    def rows(w, h, limit):
        return [[rnd.randrange(limit) for _ in range(w)] for _ in range(h)]

    def colors(n):
        return [rnd.randrange(1 << 24) for _ in range(n)]

    yield "p4", (8, 8, 8), bmp_bytes(11, 5, 4, rows(11, 5, 16), palette=colors(16))
    yield "p4_five_colors", (8, 8, 8), bmp_bytes(9, 4, 4, rows(9, 4, 5), palette=colors(5),
                                                 colors_used=5)
    # The library reads no 2-bit files: the colours are worked out here from the indices.
    p2_rows, p2_colors = rows(7, 3, 4), colors(4)
    yield "p2", (8, 8, 8), bmp_bytes(7, 3, 2, p2_rows, palette=p2_colors), [
        [p2_colors[v] for v in r] for r in p2_rows]
    yield "p1_custom", (8, 8, 8), bmp_bytes(17, 3, 1, rows(17, 3, 2), palette=colors(2))
    yield "p8_top_down", (8, 8, 8), bmp_bytes(6, 5, 8, rows(6, 5, 200), palette=colors(200),
                                              colors_used=200, top_down=True)
    yield "rgb24_top_down", (8, 8, 8), bmp_bytes(5, 4, 24, rows(5, 4, 1 << 24), top_down=True)
    yield "rgb565", (5, 6, 5), bmp_bytes(9, 4, 16, rows(9, 4, 1 << 16), compression=3,
                                         masks=(0xF800, 0x07E0, 0x001F))
    yield "rgb565_v4", (5, 6, 5), bmp_bytes(6, 3, 16, rows(6, 3, 1 << 16), compression=3,
                                            masks=(0xF800, 0x07E0, 0x001F), header_size=108)
    yield "rgb555", (5, 5, 5), bmp_bytes(7, 3, 16, rows(7, 3, 1 << 15))
    yield "rgbx32_bitfields", (8, 8, 8), bmp_bytes(
        5, 3, 32, [[v | 0xFF000000 for v in r] for r in rows(5, 3, 1 << 24)], compression=3,
        masks=(0xFF0000, 0x00FF00, 0x0000FF), header_size=124)


def write_case(outdir, name, bits, data, expected=None):
    path = os.path.join(outdir, name + ".bmp")
    with open(path, "wb") as f:
        f.write(data)
    if expected is None:
        rgb = Image.open(path).convert("RGB")
        w, h = rgb.size
        expected = [[r << 16 | g << 8 | b for r, g, b in (rgb.getpixel((x, y)) for x in range(w))]
                    for y in range(h)]
    lines = ["%d %d %d %d %d" % ((len(expected[0]), len(expected)) + bits)]
    for row in expected:
        lines.append(" ".join("%06x" % v for v in row))
    with open(os.path.join(outdir, name + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rnd = random.Random(2027)
    for name, img in pil_cases(rnd):
        path = os.path.join(outdir, name + ".bmp")
        img.save(path, "BMP")
        with open(path, "rb") as f:
            write_case(outdir, name, (8, 8, 8), f.read())
    for case in hand_cases(rnd):
        write_case(outdir, *case)


if __name__ == "__main__":
    main()
