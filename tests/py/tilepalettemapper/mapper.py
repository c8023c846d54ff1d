# TilePaletteMapper: construction checks, binding to one tile grid, the cell tables and their
# index and value checks.
import displayio
from tilepalettemapper import TilePaletteMapper


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


pal = displayio.Palette(4)
m = TilePaletteMapper(pal, 4)
print(m.width, m.height, m.tilegrid, m.pixel_shader is pal)
show(lambda: m[0])
show(lambda: m[0, 0])
show(lambda: TilePaletteMapper(displayio.Bitmap(1, 1, 2), 4))
for n in (0, 65536):
    show(lambda: TilePaletteMapper(pal, n))
bmp = displayio.Bitmap(8, 8, 4)
grid = displayio.TileGrid(bmp, pixel_shader=m, width=2, height=2, tile_width=4, tile_height=4)
print(m.width, m.height, m.tilegrid is grid, grid.pixel_shader is m)
print(m[0], m[1, 1])
m[1] = [3, 2, 1, 0]
print(m[1, 0], m[0, 1])
m[2] = [1]
print(m[0, 1])
m[3] = []
print(m[3])
show(lambda: m[2, 0])
show(lambda: m[0, -1])
show(lambda: m[-1])
show(lambda: m[4])
show(lambda: m[0:1])


def store(i, v):
    m[i] = v


show(lambda: store(0, [4]))
show(lambda: store(0, [1, 2, "x"]))
print(m[0])  # the values before the refused one stay
show(lambda: store(0, [0, 0, 0, 0, 0]))
show(lambda: store(0, (1, 2)))
show(lambda: store(0, None))


def delete():
    del m[0]


show(delete)
show(lambda: displayio.TileGrid(bmp, pixel_shader=m, width=2, height=2, tile_width=4,
                                tile_height=4))
grid.pixel_shader = m
print("same grid again")

cm = TilePaletteMapper(displayio.ColorConverter(), 2)
displayio.TileGrid(bmp, pixel_shader=cm)
print(cm[0], cm.width)
cm[0] = [0xFFFFFF, 0x123456]
print([hex(v) for v in cm[0]])


def store_cm():
    cm[0] = [0x1000000]


show(store_cm)
