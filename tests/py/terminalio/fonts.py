# The built-in font: its size, glyph records and lookups, and its bitmap's pixels against the
# glyph source's rows for a few characters.
import fontio
import terminalio

f = terminalio.FONT
print(type(f) is fontio.BuiltinFont, f.get_bounding_box())
b = f.bitmap
print(b.width, b.height)
for c in (32, 65, 126, 31, 127, 233, -1, 0x1F40D):
    print(c, f.get_glyph(c))
g = f.get_glyph(ord("g"))
print(g.bitmap is b, g.tile_index, g.width, g.height, g.dx, g.dy, g.shift_x, g.shift_y)
print(fontio.Glyph(1, 2, 3, 4, 5, 6, 7, 8))


def rows(ch):
    i = f.get_glyph(ord(ch)).tile_index
    return ["".join("#" if b[i * 6 + x, y] else "." for x in range(6)) for y in range(12)]


for ch in "A_|":
    print(ch, " ".join(rows(ch)))
for bad in ("A", 1.5, None):
    try:
        f.get_glyph(bad)
    except TypeError as e:
        print("TypeError", e)
# The font's bitmap is the firmware's own data: no write and no deinit changes it.
def store():
    b[0, 0] = 1


before = rows("A")
for write in (store, lambda: b.fill(1), b.deinit):
    try:
        write()
    except Exception as e:
        print(type(e).__name__, e)
print(b.width, rows("A") == before)
try:
    fontio.BuiltinFont()
except TypeError as e:
    print("TypeError", e)
