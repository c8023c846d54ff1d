# The console terminal without a display: supervisor.reset_terminal builds displayio.KELPIE_TERMINAL
# for a size, with the built-in font or an LVGL font from the drive, and console output reaches
# its scroll area. Sizes, scale and the settings that change them.
import displayio
import storage
import supervisor

storage.remount("/", readonly=False)
T = displayio.KELPIE_TERMINAL
import struct


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, v, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((v >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = self.n = 0

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def table(tag, body):
    return struct.pack("<I", len(body) + 8) + tag + body


def font(glyphs, size=8, ascent=6, bpp=1, default_advance=0, fmt=2, xy=4, wh=4, adv=8, loc=0,
         head_extra=None):
    """glyphs: list of (codepoint, advance, x, y, rows); ids follow the order, from 1."""
    head = bytearray(40)
    struct.pack_into("<HH", head, 6, size, ascent)
    struct.pack_into("<H", head, 22, default_advance)
    head[26] = loc
    head[29] = bpp
    head[30], head[31], head[32] = xy, wh, adv
    if head_extra:
        for off, v in head_extra.items():
            head[off] = v
    records = [Bits().align()]  # glyph 0 is reserved
    for cp, advance, x, y, rows in glyphs:
        b = Bits()
        h = len(rows)
        w = len(rows[0]) if rows else 0
        b.put(advance, adv)
        b.put(x & ((1 << xy) - 1), xy)
        b.put(y & ((1 << xy) - 1), xy)
        b.put(w, wh)
        b.put(h, wh)
        for r in rows:
            for c in r:
                b.put(0 if c == "." else ((1 << bpp) - 1 if c == "#" else int(c)), bpp)
        records.append(b.align())
    offsets = []
    pos = 8
    for r in records:
        offsets.append(pos)
        pos += len(r)
    loca = table(b"loca", struct.pack("<I", len(records)) +
                 b"".join(struct.pack("<I" if loc == 1 else "<H", o) for o in offsets))
    glyf = table(b"glyf", b"".join(records))
    cps = [g[0] for g in glyphs]
    # Format 2 maps one run of consecutive code points; a run per subtable.
    subs = []
    if fmt == 2:
        first = 0
        for i in range(1, len(cps) + 1):
            if i == len(cps) or cps[i] != cps[i - 1] + 1:
                subs.append((cps[first], i - first, first + 1, 0, b""))
                first = i
    else:
        start = min(cps)
        span = max(cps) - start + 1
        if fmt == 3:
            data = b"".join(struct.pack("<H", c - start) for c in cps)
            subs.append((start, span, 1, len(cps), data))
        else:
            m = bytearray(span)
            for i, c in enumerate(cps):
                m[c - start] = i
            subs.append((start, span, 1, span, bytes(m)))
    recs = b""
    datas = b""
    pos = 12 + 16 * len(subs)
    for start, span, gid, entries, data in subs:
        recs += struct.pack("<IIHHHBB", pos + len(datas), start, span, gid, entries, fmt, 0)
        datas += data
    cmap = table(b"cmap", struct.pack("<I", len(subs)) + recs + datas)
    return table(b"head", bytes(head)) + cmap + loca + glyf


def layout(w, h):
    supervisor.reset_terminal(w, h)
    s, logo, bar = T[0], T[1], T[2]
    return "%dx%d scale %d | scroll %dx%d at %d,%d | bar %d at %d,%d | logo %d,%d" % (
        w, h, T.scale, s.width, s.height, s.x, s.y, bar.width, bar.x, bar.y, logo.x, logo.y)


def settings(text):
    with open("/settings.toml", "w") as f:
        f.write(text)


print(len(T), T.hidden)
for w, h in ((240, 135), (320, 240), (1280, 720), (720, 1280), (10, 10), (1, 1)):
    print(layout(w, h))

# Console output goes to the scroll area as well.
supervisor.reset_terminal(240, 135)
print("hello, terminal")
s = T[0]
rows = ["".join(chr(s[x, y] + 32) for x in range(s.width)).rstrip() for y in range(s.height)]
print([r for r in rows if r])

# SELKIE_TERMINAL_SCALE: used when at least 1 and leaving a status column.
for v in ("3", "0", "-2", "20", "1000", "100000000000", '"2"'):
    settings("SELKIE_TERMINAL_SCALE = %s\n" % v)
    print(v, layout(240, 135))
settings("")

# Fonts from the drive: the default path, the setting's path, and fallbacks.
G = [(c, 8, 0, 0, ["#"]) for c in range(32, 127)]
import os
try:
    os.mkdir("/fonts")
except OSError:
    pass
with open("/fonts/terminal.lvfontbin", "wb") as f:
    f.write(font(G, size=10, ascent=8))
print("default path", layout(240, 135), T[0].bitmap.width)
with open("/other.bin", "wb") as f:
    f.write(font(G[:20], size=16, ascent=12, default_advance=7))
settings('SELKIE_TERMINAL_FONT = "/other.bin"\n')
print("setting", layout(240, 135), T[0].bitmap.width)
settings('SELKIE_TERMINAL_FONT = "/missing.bin"\n')
print("missing named font", layout(240, 135))
with open("/fonts/terminal.lvfontbin", "wb") as f:
    f.write(b"\x20\x00\x00\x00head" + bytes(24))
print("malformed", layout(240, 135), T[0].bitmap.width)
settings('SELKIE_TERMINAL_FONT = "/other.bin"\nSELKIE_TERMINAL_SCALE = 2\n')
print("font and scale", layout(240, 135))
print("hi")
settings("")
# The console's font is kept at one bit per value: multi-bit pixels of half the largest value
# or more are lit, the rest dark. Glyph c is one pixel of value c % 16.
with open("/fonts/terminal.lvfontbin", "wb") as f:
    f.write(font([(c, 6, 0, 0, [str(c % 16)] if c % 16 < 10 else ["#"]) for c in range(32, 127)],
                 size=8, ascent=6, bpp=4))
supervisor.reset_terminal(240, 135)
print("0123456789:;<=>?")
s = T[0]
space = s[s.width - 1, 0]  # the line's end is blank
row = [y for y in range(s.height) if s[0, y] != space][0]
b = s.bitmap
print("4-bit font", b.bits_per_value, [b[s[x, row] * 6, 5] for x in range(16)])
# The glyph cache belongs to the console's font: deinit of its bitmap leaves the glyphs in place,
# and the next reset still frees the cache whole.
b.deinit()
print("after deinit", [b[s[x, row] * 6, 5] for x in range(16)], b.width)
os.remove("/fonts/terminal.lvfontbin")
print("built-in again", layout(240, 135), T[0].bitmap.width)
try:
    T.append(displayio.Group())
except RuntimeError as e:
    print("RuntimeError", e)

# supervisor.runtime.display: the primary display (none here); only a display or None is taken.
print(supervisor.runtime.display)
supervisor.runtime.display = None
try:
    supervisor.runtime.display = 5
except TypeError as e:
    print("TypeError", e)
