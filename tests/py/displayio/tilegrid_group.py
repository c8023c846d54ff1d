# TileGrid sizes, tile storage and indexing, properties and their checks; Group membership,
# indexing, scale and position checks, subclasses.
import displayio


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


bmp = displayio.Bitmap(16, 16, 2)
pal = displayio.Palette(2)
t = displayio.TileGrid(bmp, pixel_shader=pal)
print(t.width, t.height, t.tile_width, t.tile_height, t.x, t.y, t[0])
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, tile_width=5))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, tile_height=3))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, tile_width=32))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, width=0))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, height=0))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, width=65536))
show(lambda: displayio.TileGrid(displayio.Bitmap(0, 0, 2), pixel_shader=pal))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, default_tile=1))
show(lambda: displayio.TileGrid(bmp, pixel_shader=pal, x=40000))
show(lambda: displayio.TileGrid(pal, pixel_shader=pal))
show(lambda: displayio.TileGrid(bmp, pixel_shader=bmp))
show(lambda: displayio.TileGrid(bmp))

big = displayio.Bitmap(300, 1, 2)  # 300 one-pixel tiles: two bytes an index
g = displayio.TileGrid(big, pixel_shader=pal, width=3, height=1, tile_width=1, default_tile=299)
print(g[0], g[1, 0], g[2])
g[1] = 7
g[2, 0] = 0
print(g[0], g[1], g[2])
show(lambda: g[3])
show(lambda: g[-1])
show(lambda: g[0, 1])
show(lambda: g[-1, 0])
show(lambda: g[0:1])


def store(i, v):
    g[i] = v


show(lambda: store(0, 300))
show(lambda: store(0, -1))
small = displayio.TileGrid(bmp, pixel_shader=pal, width=2, height=2, tile_width=8, tile_height=8,
                           default_tile=3)
print([small[i] for i in range(4)], small.width, small.height)

t.x = -5
t.y = 7
t.flip_x = True
t.flip_y = 1
t.transpose_xy = True
t.hidden = True
print(t.x, t.y, t.flip_x, t.flip_y, t.transpose_xy, t.hidden)
show(lambda: setattr(t, "x", 32768))
show(lambda: setattr(t, "width", 2))
print(t.contains((-5, 7, 0)), t.contains((10, 22, 0)), t.contains((11, 7, 0)))
show(lambda: t.contains((1, 2)))
t.pixel_shader = displayio.ColorConverter()
print(type(t.pixel_shader).__name__)
show(lambda: setattr(t, "pixel_shader", None))
t.bitmap = displayio.Bitmap(16, 16, 4)
print(t.bitmap.bits_per_value)
show(lambda: setattr(t, "bitmap", displayio.Bitmap(8, 16, 2)))
show(lambda: setattr(t, "bitmap", pal))

grp = displayio.Group(scale=2, x=-3, y=4)
print(grp.scale, grp.x, grp.y, len(grp), bool(grp), grp.hidden)
for kw in ({"scale": 0}, {"scale": 32768}, {"x": 32768}, {"y": -32769}):
    show(lambda: displayio.Group(**kw))
show(lambda: displayio.Group(2))
show(lambda: setattr(grp, "scale", 65536))
show(lambda: setattr(grp, "scale", 0))
grp.scale = 128
print(grp.scale)
grp.append(t)
grp.append(small)
grp.insert(0, g)
print([type(x).__name__ for x in grp], grp.index(small), len(grp), bool(grp))
show(lambda: displayio.Group().append(t))
show(lambda: grp.append(bmp))
show(lambda: grp.append(grp))
inner = displayio.Group()
grp.append(inner)
show(lambda: inner.append(grp))
show(lambda: grp.index(displayio.Group()))
show(lambda: grp[9])
show(lambda: grp[0:2])
print(grp[-1] is inner, grp.pop() is inner, len(grp))
show(lambda: grp.insert(9, inner))
grp.insert(3, inner)
grp.insert(-1, displayio.Group())
print(len(grp), grp.index(inner))
grp.remove(inner)
show(lambda: grp.remove(inner))
x = displayio.Group()
old = grp[0]
grp[0] = x
print(grp[0] is x, len(grp))
displayio.Group().append(old)  # the replaced layer is free again


def put():
    grp[1] = x


show(put)
del grp[0]
print(len(grp))
grp.sort(key=lambda layer: -layer.y)
show(lambda: grp.sort(1))
grp.hidden = True
print(grp.hidden)
e = displayio.Group()
show(lambda: e.pop())


class Layer(displayio.Group):
    def __init__(self, tag):
        super().__init__(x=1)
        self.tag = tag


class Tiles(displayio.TileGrid):
    pass


sub = Layer("a")
sub.append(Tiles(bmp, pixel_shader=pal))
grp.append(sub)
print(grp[-1].tag, sub.x, len(sub), type(sub[0]).__name__)
show(lambda: displayio.Group.append(3, sub))
show(lambda: displayio.Group().append(sub))
