# lvfontio.OnDiskFont over LVGL binary font files written by this program: sizing of the glyph
# cache, rendering into slots (clipped to the slot), the three cmap formats, full-width glyphs,
# the cache under pressure seen through a terminal, and files that must be refused.
import displayio
import storage
import terminalio
from lvfontio import OnDiskFont

storage.remount("/", readonly=False)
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
                b.put(0 if c == "." else (1 if c == "#" else int(c)), bpp)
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


def save(data, path="/f.bin"):
    with open(path, "wb") as f:
        f.write(data)
    return path


def try_font(*args, **kw):
    try:
        f = OnDiskFont(*args, **kw)
        return "ok %r %dx%d %d" % (f.get_bounding_box(), f.bitmap.width, f.bitmap.height,
                                    f.bitmap.bits_per_value)
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)


def slot_rows(f, slot, cells=1):
    w, h = f.get_bounding_box()
    b = f.bitmap
    return ["".join(str(b[slot * w + x, y]) for x in range(w * cells)) for y in range(h)]


# Six-pixel cells, eight rows, ascent 6: a glyph of height 3 at y=0 sits on rows 3..5.
BAR = ["#.#.#.", ".#.#.#", "######"]
G = [(32, 6, 0, 0, []), (65, 6, 0, 0, BAR), (66, 6, 1, -1, ["##", "##"]),
     (67, 6, -2, 4, ["###", "..#"])]
f = OnDiskFont(save(font(G)))
print("sizes", f.get_bounding_box(), f.bitmap.width, f.bitmap.height, f.bitmap.bits_per_value)
grid = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=4, height=2,
                          tile_width=6, tile_height=8)
t = terminalio.Terminal(grid, f)
t.write(b"ABC")
for x in range(3):
    print("ABC"[x], grid[x, 0], " ".join(slot_rows(f, grid[x, 0])).replace("0", "."))

# The cmap formats: 0 (a byte per code point), 3 (a list of code points), 2 (a range).
SPARSE = [(65, 6, 0, 0, ["#"]), (70, 6, 0, 0, ["##"]), (90, 6, 0, 0, ["###"])]
for fmt in (0, 3):
    f = OnDiskFont(save(font(SPARSE, fmt=fmt)))
    g = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=3, height=1,
                           tile_width=6, tile_height=8)
    t = terminalio.Terminal(g, f)  # no space glyph: the cells stay as they are
    t.write(b"ZFA")
    print("format", fmt, t.cursor_x, [slot_rows(f, g[x, 0])[5] for x in range(3)])

# Glyph pixels never leave their slot: a glyph wider and taller than the cell, shifted left.
WIDE = ["#########", "#########"]
f = OnDiskFont(save(font([(32, 6, 0, 0, []), (66, 6, -2, 5, WIDE), (67, 6, 0, 0, ["#"])])))
g = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=3, height=1,
                       tile_width=6, tile_height=8)
t = terminalio.Terminal(g, f)
t.write(b"CBC")
print("clipped", " ".join("".join(str(f.bitmap[x, y]) for x in range(18)) for y in (0, 1, 5)))

# Two advances: the larger is full width (two cells), the cell half of it.
FULL = [(32, 6, 0, 0, []), (65, 6, 0, 0, ["#"]), (66, 12, 0, 0, ["#" * 12]),
        (67, 12, 0, 0, ["#.#.#.#.#.#."])]
print("full width", try_font(save(font(FULL))))
f = OnDiskFont(save(font(FULL)))
g = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=3, height=2,
                       tile_width=6, tile_height=8)
t = terminalio.Terminal(g, f)
t.write(b"AB")
print("A B", [g[x, 0] for x in range(3)], t.cursor_x, t.cursor_y)
t.write(b"\x1b[2JAAB")  # the full-width glyph does not fit the last cell: a space, then next row
print("AAB", [g[x, y] for y in range(2) for x in range(3)], t.cursor_x, t.cursor_y)

# The cache under pressure: two slots, a terminal of 4 cells. Cells always show what was
# written; a character finds no slot while every slot is on screen, and slots come back as text
# is overwritten.
ABC = [(32, 6, 0, 0, []), (65, 6, 0, 0, ["#"]), (66, 6, 0, 0, ["##"]), (67, 6, 0, 0, ["###"]),
       (68, 6, 0, 0, ["####"])]
f = OnDiskFont(save(font(ABC)), max_glyphs=2)
g = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=4, height=1,
                       tile_width=6, tile_height=8)
t = terminalio.Terminal(g, f)


def seen():
    out = ""
    for x in range(4):
        n = sum(f.bitmap[g[x, 0] * 6 + i, 5] for i in range(6))
        out += " ABCD"[n]
    return out


for chunk in (b"A", b"B", b"\r", b"C", b"D", b"\rCC", b"\x1b[K", b"D"):
    t.write(chunk)
    print("cache", chunk, repr(seen()), t.cursor_x)

# Sizing: slots for every glyph the font has, at most max_glyphs, at least 1; 95 glyphs with
# max_glyphs=100 give exactly 95.
ASCII = [(c, 6, 0, 0, ["#"]) for c in range(32, 127)]
print("95 of 100", try_font(save(font(ASCII)), max_glyphs=100))
print("95 of 7", try_font(save(font(ASCII)), max_glyphs=7))
print("huge max", try_font(save(font(ASCII)), max_glyphs=10**6))
print("default width", try_font(save(font(ASCII, default_advance=5))))
print("32767 px", try_font(save(font([(c, 200, 0, 0, ["#"]) for c in range(32, 300)], size=1,
                                      ascent=1)), max_glyphs=1000))
for bpp in (2, 3, 4, 8):
    rows = [str((1 << bpp) - 1) if bpp < 4 else "1", "0"]
    f = OnDiskFont(save(font([(65, 6, 0, 0, ["1"]), (66, 6, 0, 0, ["2" if bpp > 1 else "1"])],
                             bpp=bpp)))
    g = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=2, height=1,
                           tile_width=6, tile_height=8)
    t = terminalio.Terminal(g, f)
    t.write(b"AB")
    print("bpp", bpp, f.bitmap.bits_per_value, f.bitmap[g[0, 0] * 6, 5], f.bitmap[g[1, 0] * 6, 5])

# Refused: arguments, missing and malformed files. None of them may crash or hang.
print("missing", try_font("/nope.bin"))
print("dir", try_font("/"))
print("not str", try_font(5))
print("max 0", try_font(save(font(ASCII)), max_glyphs=0))
print("text", try_font(save(b"hello, this is no font file at all")))
print("empty", try_font(save(b"")))
print("bpp 5", try_font(save(font(ASCII, bpp=5))))
print("bpp 0", try_font(save(font(ASCII, bpp=0))))
print("width bits 33", try_font(save(font(ASCII, head_extra={31: 33}))))
print("size 0", try_font(save(font(ASCII, size=0))))
good = font(ASCII)
print("no glyf", try_font(save(good[:good.find(b"glyf") - 4])))
zero = bytearray(good)
at = zero.find(b"loca") + 4
zero[at:at + 4] = bytes(4)
print("zero glyphs", try_font(save(bytes(zero))))
wrap = bytearray(good)
at = wrap.find(b"cmap") - 4
wrap[at:at + 4] = struct.pack("<I", 0xFFFFFFF0)
print("wrapping length", try_font(save(bytes(wrap))))
many = bytearray(good)
at = many.find(b"cmap") + 4
many[at:at + 4] = struct.pack("<I", 0x12345)
print("subtables beyond 16 bits", try_font(save(bytes(many))))
results = {}
for n in range(0, len(good), 7):
    r = try_font(save(good[:n])).split(" ")[0]
    results[r] = results.get(r, 0) + 1
print("truncations", sorted(results))

# A character without a glyph leaves the cell's glyph referenced: the cell still shows it, so a
# new glyph may not take its slot. Two slots: the space (cells 1 and 2) and A (cell 0).
f = OnDiskFont(save(font(ABC)), max_glyphs=2)
g = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=3, height=1,
                       tile_width=6, tile_height=8)
t = terminalio.Terminal(g, f)
t.write(b"A\r")
t.write("\u00e9".encode())  # no glyph: nothing placed over A
t.write(b"\x1b[1;2HB")  # B finds no free slot while A and the space are shown


def shown(x):
    return " ABCD"[sum(f.bitmap[g[x, 0] * 6 + i, 5] for i in range(6))]


print("missing glyph keeps its cell", repr("".join(shown(x) for x in range(3))), t.cursor_x)

# A full-width glyph in the first two slots is found again whichever half the probe meets first
# (pairs never wrap around the cache's end).
f = OnDiskFont(save(font([(65, 6, 0, 0, ["#"]), (66, 12, 0, 0, ["#" * 12])])), max_glyphs=2)
g = displayio.TileGrid(f.bitmap, pixel_shader=displayio.Palette(2), width=4, height=1,
                       tile_width=6, tile_height=8)
t = terminalio.Terminal(g, f)
t.write(b"BB")
print("pair at the start", [g[x, 0] for x in range(4)], t.cursor_x)
