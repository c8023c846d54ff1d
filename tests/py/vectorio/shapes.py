# vectorio shapes from Python: constructor checks, the shared members, geometry setters and
# their ranges, points, contains, and membership of groups.
import displayio
import vectorio


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


pal = displayio.Palette(2)
c = vectorio.Circle(pixel_shader=pal, radius=5, x=10, y=10)
print(c.radius, c.x, c.y, c.location, c.hidden, c.color_index, type(c.pixel_shader).__name__)
print(c.contains(15, 10), c.contains(16, 10), c.contains(14, 14))
show(lambda: vectorio.Circle(pal, radius=3))
show(lambda: vectorio.Circle(pixel_shader=pal, radius=0))
show(lambda: vectorio.Circle(pixel_shader=pal, radius=32767))
show(lambda: vectorio.Circle(pixel_shader=pal))
show(lambda: vectorio.Circle(pixel_shader=3, radius=2))
show(lambda: vectorio.Circle(pixel_shader=pal, radius=2, x=32768))
show(lambda: vectorio.Circle(pixel_shader=pal, radius=2.5))
c.radius = -4
print(c.radius)
show(lambda: setattr(c, "radius", 46341))
c.color_index = 65535
print(c.color_index)
c.color_index = 65537
print(c.color_index)
c.x = 3
c.location = (7, -8)
print(c.location, c.x, c.y)
show(lambda: setattr(c, "location", (1, 2, 3)))
show(lambda: setattr(c, "location", [1, 2]))
show(lambda: setattr(c, "location", (1, "2")))
show(lambda: setattr(c, "x", -32769))
show(lambda: c.contains(40000, 0))
c.hidden = True
print(c.hidden, c.contains(7, -8))
c.pixel_shader = displayio.ColorConverter()
show(lambda: setattr(c, "pixel_shader", None))

r = vectorio.Rectangle(pixel_shader=pal, width=4, height=3, x=1, y=2, color_index=1)
print(r.width, r.height, r.color_index, r.contains(1, 2), r.contains(5, 2), r.contains(4, 4))
for kw in ({"width": 0, "height": 1}, {"width": 1, "height": 0}, {"width": 40000, "height": 1},
           {"width": 1, "height": 32768}, {"width": 2}):
    show(lambda: vectorio.Rectangle(pixel_shader=pal, **kw))
r.width = -7
print(r.width)
show(lambda: setattr(r, "height", 32768))

pts = [(0, 0), (10, 0), (0, 10)]
p = vectorio.Polygon(pixel_shader=pal, points=pts)
print(p.points, p.contains(2, 2), p.contains(8, 8))
for bad in ((1, 2, 3), [(0, 0), (1, 1)], [(0, 0), (1, 1), [2, 2]], [(0, 0), (1, 1), (2,)],
            [(0, 0), (1, 1), (2, "x")], [(0, 0), (1, 1), (2, 40000)]):
    show(lambda: vectorio.Polygon(pixel_shader=pal, points=bad))
show(lambda: setattr(p, "points", [(0, 0), (1, 1), (1, 2, 3)]))
print(p.points)  # a refused list leaves the outline as it was
p.points = [(0, 0), (4, 0), (4, 4), (0, 4)]
print(len(p.points), p.contains(3, 3))
huge = vectorio.Polygon(pixel_shader=pal,
                        points=[(-32768, -32768), (32767, -32768), (32767, 32767), (-32768, 32767)])
print(huge.contains(0, 0), huge.contains(30000, -30000))

g = displayio.Group(scale=2, x=1)
g.append(r)
print(r.contains(1 + 2, 4), r.contains(3, 4), r.contains(6, 6))
show(lambda: displayio.Group().append(r))
g.remove(r)
displayio.Group().append(r)
print("moved")
