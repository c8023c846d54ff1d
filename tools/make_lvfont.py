#!/usr/bin/env python3
"""Writes LVGL binary font files ("head", "cmap", "loca", "glyf" tables) for tests and for the
board's drive.

As a library (standard library only): build(glyphs, ...) with glyphs as (code point, advance,
bbox x, bbox y, rows), rows being strings of pixel values ('.' 0, '#' the largest, or digits).
As a program it renders glyphs from a TrueType font with PIL (Debian's python3-pil, so run it
with /usr/bin/python3):

    /usr/bin/python3 tools/make_lvfont.py --ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
        --size 14 --bpp 1 --chars 32-126 --out terminal.lvfontbin
"""

import argparse
import struct


class _Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def bytes(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def _table(tag, body):
    return struct.pack("<I", len(body) + 8) + tag + body


def _value(c, bpp):
    if c == ".":
        return 0
    if c == "#":
        return (1 << bpp) - 1
    return int(c)


def build(glyphs, font_size, ascent, bpp=1, default_advance=0, xy_bits=6, wh_bits=6,
          advance_bits=8):
    """The file's bytes. Glyph ids follow the order of glyphs (from 1; 0 is reserved); code
    points must ascend. Consecutive runs become format-2 cmap subtables."""
    head = bytearray(40)
    struct.pack_into("<HH", head, 6, font_size, ascent)
    struct.pack_into("<H", head, 22, default_advance)
    head[26] = 1  # 32-bit glyph offsets
    head[29] = bpp
    head[30], head[31], head[32] = xy_bits, wh_bits, advance_bits
    records = [_Bits().bytes()]
    for _cp, advance, x, y, rows in glyphs:
        b = _Bits()
        w = len(rows[0]) if rows else 0
        b.put(advance, advance_bits)
        b.put(x & ((1 << xy_bits) - 1), xy_bits)
        b.put(y & ((1 << xy_bits) - 1), xy_bits)
        b.put(w, wh_bits)
        b.put(len(rows), wh_bits)
        for r in rows:
            for c in r:
                b.put(_value(c, bpp), bpp)
        records.append(b.bytes())
    offsets, pos = [], 8
    for r in records:
        offsets.append(pos)
        pos += len(r)
    loca = _table(b"loca", struct.pack("<I", len(records)) +
                  b"".join(struct.pack("<I", o) for o in offsets))
    glyf = _table(b"glyf", b"".join(records))
    cps = [g[0] for g in glyphs]
    runs, first = [], 0
    for i in range(1, len(cps) + 1):
        if i == len(cps) or cps[i] != cps[i - 1] + 1:
            runs.append((cps[first], i - first, first + 1))
            first = i
    recs = b"".join(struct.pack("<IIHHHBB", 0, start, n, gid, 0, 2, 0) for start, n, gid in runs)
    cmap = _table(b"cmap", struct.pack("<I", len(runs)) + recs)
    return _table(b"head", bytes(head)) + cmap + loca + glyf


def render(ttf, size, chars, bpp):
    """Glyphs of chars rendered by PIL at size pixels, in a cell of the font's line height."""
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(ttf, size)
    ascent, descent = font.getmetrics()
    top = (1 << bpp) - 1
    glyphs = []
    for cp in chars:
        ch = chr(cp)
        advance = round(font.getlength(ch))
        box = font.getbbox(ch)  # relative to the top of the line
        rows = []
        if box[2] > box[0] and box[3] > box[1]:
            w, h = box[2] - box[0], box[3] - box[1]
            img = Image.new("L", (w, h), 0)
            ImageDraw.Draw(img).text((-box[0], -box[1]), ch, font=font, fill=255)
            rows = ["".join(str(round(img.getpixel((x, y)) * top / 255)) if bpp > 1 else
                            ("#" if img.getpixel((x, y)) >= 128 else ".") for x in range(w))
                    for y in range(h)]
        # The bbox y of the format is the glyph's bottom above the baseline.
        y = ascent - box[3] if rows else 0
        glyphs.append((cp, advance, box[0] if rows else 0, y, rows))
    return glyphs, ascent + descent, ascent


def _chars(ranges):
    out = []
    for part in ranges.split(","):
        lo, _, hi = part.partition("-")
        out.extend(range(int(lo, 0), int(hi or lo, 0) + 1))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--ttf", required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--bpp", type=int, default=1, choices=(1, 2, 4, 8))
    p.add_argument("--chars", default="32-126", help="code points: 32-126,0x4e00-0x4e10")
    p.add_argument("--out", required=True)
    a = p.parse_args()
    glyphs, height, ascent = render(a.ttf, a.size, _chars(a.chars), a.bpp)
    with open(a.out, "wb") as f:
        f.write(build(glyphs, height, ascent, a.bpp))


if __name__ == "__main__":
    main()
