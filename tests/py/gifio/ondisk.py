# OnDiskGif: frames drawn into its bitmap in both colour modes, transparency, the summary, the
# loop back to the first frame, the file given every way, and refused or broken files.
import io
import os

import displayio
import gifio
import storage

CS = displayio.Colorspace


def show(f):
    try:
        r = f()
        print(r if r is not None else "ok")
    except OSError as e:
        print("OSError", e.errno)
    except Exception as e:
        print(type(e).__name__, e)


def u16(v):
    return bytes([v & 255, v >> 8])


def sub_blocks(data):
    return bytes([len(data)]) + data + b"\x00"


# A 3 x 2 GIF with a 4-colour table: frame 1 opaque, frame 2 a 2 x 1 patch at (1, 1) whose index 3
# is transparent, frame 3 the whole canvas in index 1. Codes of 3 bits, a clear before each.
TABLE = bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])


def codes3(values):
    bits = n = 0
    out = bytearray()
    # A clear before every pixel keeps the table from growing, so every code has 3 bits.
    for v in [c for p in values for c in (4, p)] + [5]:
        bits |= v << n
        n += 3
        while n >= 8:
            out.append(bits & 255)
            bits >>= 8
            n -= 8
    if n:
        out.append(bits)
    return bytes(out)


def frame(x, y, w, h, pixels, delay, transparent=None):
    gce = b"\x21\xf9\x04" + bytes([1 if transparent is not None else 0]) + u16(delay)
    gce += bytes([transparent or 0, 0])
    data = codes3(pixels)
    return gce + b"\x2c" + u16(x) + u16(y) + u16(w) + u16(h) + b"\x00\x02" + sub_blocks(data)


def gif(width, frames, table=TABLE, loop=True):
    head = b"GIF89a" + u16(width) + u16(2) + b"\x81\x00\x00" + table
    if loop:
        head += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    return head + b"".join(frames) + b"\x3b"


FRAMES = [frame(0, 0, 3, 2, [0, 1, 2, 3, 2, 1], 10),
          frame(1, 1, 2, 1, [3, 0], 25, transparent=3),
          frame(0, 0, 3, 2, [1] * 6, 0)]
DATA = gif(3, FRAMES)


def rows(bm):
    return [[hex(bm[x, y]) for x in range(bm.width)] for y in range(bm.height)]


g = gifio.OnDiskGif(io.BytesIO(DATA))
print(g.width, g.height, g.frame_count, g.duration, g.min_delay, g.max_delay, g.palette)
print(g.bitmap.width, g.bitmap.height, g.bitmap.bits_per_value)
for i in range(4):
    print(g.next_frame(), rows(g.bitmap))

# With the palette: indices in an 8-bit bitmap and the frame's colours and transparency.
g = gifio.OnDiskGif(io.BytesIO(DATA), use_palette=True)
p = g.palette
print(g.bitmap.bits_per_value, len(p))
for i in range(3):
    g.next_frame()
    print(rows(g.bitmap), [hex(p[i]) for i in range(4)], [p.is_transparent(i) for i in range(4)])

# The file by path, positionally and by keyword, and as an open file; deinit and with.
storage.remount("/", readonly=False)
with open("/a.gif", "wb") as f:
    f.write(DATA)
for make in (lambda: gifio.OnDiskGif("/a.gif"), lambda: gifio.OnDiskGif(filename="/a.gif"),
             lambda: gifio.OnDiskGif(open("/a.gif", "rb"))):
    g = make()
    print(g.next_frame(), g.next_frame(), g.frame_count)
bm = g.bitmap
g.deinit()
g.deinit()
show(lambda: g.width)
show(g.next_frame)
show(lambda: bm[0, 0])
with gifio.OnDiskGif("/a.gif") as g:
    print(g.frame_count)
show(lambda: g.bitmap)

# Refused files: too wide, not a GIF, no file at all, a text file, no frames.
show(lambda: gifio.OnDiskGif(io.BytesIO(gif(321, FRAMES))))
print(gifio.OnDiskGif(io.BytesIO(gif(320, FRAMES))).width)
show(lambda: gifio.OnDiskGif(io.BytesIO(b"GIF89b" + DATA[6:])))
show(lambda: gifio.OnDiskGif(io.BytesIO(DATA[:9])))
show(lambda: gifio.OnDiskGif("/missing.gif"))
show(lambda: gifio.OnDiskGif(42))
show(lambda: gifio.OnDiskGif(open("/a.gif", "r")))
empty = gifio.OnDiskGif(io.BytesIO(gif(3, [])))
print(empty.frame_count, empty.duration, empty.next_frame())

# Cut anywhere, a file plays what it holds and never fails outside its data.
results = set()
for cut in range(13, len(DATA)):
    try:
        g = gifio.OnDiskGif(io.BytesIO(DATA[:cut]))
        for i in range(4):
            g.next_frame()
        results.add("played")
    except ValueError as e:
        results.add(str(e))
print(sorted(results))
os.remove("/a.gif")
