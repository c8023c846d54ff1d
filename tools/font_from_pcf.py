#!/usr/bin/python3
"""Writes the terminal's glyph source (text, '#' and '.') from a fixed-cell bitmap font in PCF.

Run once by hand when the glyph source is (re)made; the build reads only the text file. Needs
PIL (Debian's python3-pil, /usr/bin/python3) and, for the default input, xfonts-base, whose
misc-fixed fonts are in the public domain:

    /usr/bin/python3 tools/font_from_pcf.py \
        /usr/share/fonts/X11/misc/6x12-ISO8859-1.pcf.gz shared-module/terminalio/font_6x12.txt
"""

import gzip
import sys

from PIL import PcfFontFile

FIRST, LAST = 32, 126
WIDTH, HEIGHT = 6, 12


def glyph_rows(font, code):
    """The cell of `code` as HEIGHT strings of WIDTH '#' or '.', baseline where the font puts it."""
    advance, dst, _src, image = font.glyph[code]
    if advance[0] != WIDTH:
        raise SystemExit(f"glyph {code}: advance {advance[0]}, not {WIDTH}")
    cell = [["."] * WIDTH for _ in range(HEIGHT)]
    if image is not None:
        # dst is the glyph's box relative to the pen on the baseline; the cell's top is the
        # font's ascent above it.
        x0, y0 = dst[0], dst[1] + font_ascent
        for y in range(image.size[1]):
            for x in range(image.size[0]):
                cx, cy = x0 + x, y0 + y
                if image.getpixel((x, y)) and 0 <= cx < WIDTH and 0 <= cy < HEIGHT:
                    cell[cy][cx] = "#"
    return ["".join(r) for r in cell]


def main():
    global font_ascent
    src, out = sys.argv[1], sys.argv[2]
    opener = gzip.open if src.endswith(".gz") else open
    with opener(src, "rb") as f:
        font = PcfFontFile.PcfFontFile(f)
    # The tallest glyph box above the baseline of these fonts fills the cell's top.
    font_ascent = max(-font.glyph[c][1][1] for c in range(FIRST, LAST + 1) if font.glyph[c])
    lines = [
        f"# The terminal's built-in font: {WIDTH} x {HEIGHT} cells, codepoints {FIRST} to {LAST}.",
        "# Made by tools/font_from_pcf.py from the public-domain misc-fixed 6x12 font",
        "# (xfonts-base). Each glyph: a line 'U+XXXX', then its rows, '#' lit and '.' dark.",
        f"size {WIDTH} {HEIGHT}",
    ]
    for code in range(FIRST, LAST + 1):
        lines.append(f"U+{code:04X}")
        lines.extend(glyph_rows(font, code))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
