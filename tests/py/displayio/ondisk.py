# OnDiskBitmap through the drive: a BMP file written by the program opens by path and as an open
# binary file; the header's palette comes out; wrong arguments and bad files are refused.
import displayio
import storage

storage.remount("/", readonly=False)


def le(v, n=4):
    return bytes((v >> (8 * i)) & 0xFF for i in range(n))


def bmp(bits, width, height, colors, pixels=b"", header=40, colors_used=0):
    table = b"".join(le(c | 0xFF000000) for c in colors)
    info = (le(header) + le(width) + le(height) + le(1, 2) + le(bits, 2) + le(0) * 4 +
            le(colors_used) + le(0))
    offset = 14 + len(info) + len(table)
    return b"BM" + le(offset + len(pixels)) + le(0) + le(offset) + info + table + pixels


def show(f):
    try:
        print(f())
    except OSError as e:
        print("OSError", e.errno)
    except Exception as e:
        print(type(e).__name__, e)


with open("/t.bmp", "wb") as f:
    f.write(bmp(4, 3, 2, [0x102030, 0x405060, 0xA0B0C0], b"\x01\x20\x00\x00\x12\x00\x00\x00",
                colors_used=3))
with open("/short.bmp", "wb") as f:
    f.write(bmp(8, 2, 2, [1, 2, 3, 4], colors_used=4)[:60])
with open("/old.bmp", "wb") as f:
    f.write(bmp(8, 2, 2, [], header=12))

o = displayio.OnDiskBitmap("/t.bmp")
print(o.width, o.height, type(o.pixel_shader).__name__, len(o.pixel_shader),
      [hex(c) for c in o.pixel_shader])
f = open("/t.bmp", "rb")
o2 = displayio.OnDiskBitmap(f)
print(o2.width, o2.height)
grid = displayio.TileGrid(o2, pixel_shader=o2.pixel_shader)
print(grid.width, grid.tile_width)
f.close()
show(lambda: displayio.OnDiskBitmap(open("/t.bmp", "r")))
show(lambda: displayio.OnDiskBitmap(3))
show(lambda: displayio.OnDiskBitmap("/missing.bmp"))
show(lambda: displayio.OnDiskBitmap("/short.bmp"))
show(lambda: displayio.OnDiskBitmap("/old.bmp"))
with open("/c.bmp", "wb") as f:
    f.write(bmp(24, 1, 1, [], b"\x01\x02\x03\x00"))
print(type(displayio.OnDiskBitmap("/c.bmp").pixel_shader).__name__)
