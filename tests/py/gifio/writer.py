# GifWriter: the encoder's exact bytes, its argument checks, bitmaps read row by row, and stream
# errors kept to the end.
import io

import displayio
import gifio

CS = displayio.Colorspace


def show(f):
    try:
        r = f()
        print(r if r is not None else "ok")
    except OSError as e:
        print("OSError", e.errno)
    except Exception as e:
        print(type(e).__name__, e)


def written(w, h, cs, frames, **kw):
    out = io.BytesIO()
    g = gifio.GifWriter(out, w, h, cs, **kw)
    for data, delay in frames:
        g.add_frame(data, delay)
    g.deinit()
    return out.getvalue()


# Header: sizes, flags, and the fixed table for grey, RGB and BGR spaces; the looping block.
for cs in (CS.L8, CS.RGB565, CS.BGR565_SWAPPED):
    data = written(3, 2, cs, [])
    print(data[:13].hex(), data[13:13 + 12].hex(), data[13 + 3 * 125:13 + 384].hex())
print(written(1, 1, CS.L8, [], loop=True)[13 + 384:].hex())
print(written(1, 1, CS.L8, [], loop=False)[13 + 384:].hex())

# A frame: control block only for a non-zero delay, 126 pixels to a sub-block.
HEAD = 13 + 384
print(written(2, 2, CS.L8, [(bytes([0, 2, 254, 255]), 0)], loop=False)[HEAD:].hex())
print(written(2, 1, CS.L8, [(b"\x10\x20", 0.25)], loop=False)[HEAD:HEAD + 8].hex())
print(written(2, 1, CS.L8, [(b"\x10\x20", 655)], loop=False)[HEAD:HEAD + 8].hex())
for n in (126, 127, 252):
    body = written(n, 1, CS.L8, [(bytes(n), 0)], loop=False)[HEAD + 11:]
    lengths = []
    i = 0
    while body[i] != 0x01:
        lengths.append(body[i])
        i += body[i] + 1
    print(n, lengths, body[i:].hex())

# Colour indices of 16-bit pixels, plain and dithered, in every byte order.
px = bytes([0xFF, 0xFF] * 4)
print(written(4, 1, CS.RGB565, [(px, 0)], loop=False)[HEAD + 13:HEAD + 17].hex())
print(written(4, 1, CS.RGB565, [(px, 0)], loop=False, dither=True)[HEAD + 13:HEAD + 17].hex())
red = bytes([0x00, 0xF8]) + bytes([0xF8, 0x00])  # RGB565 red, then red with its bytes exchanged
for cs in (CS.RGB565, CS.RGB565_SWAPPED, CS.BGR565, CS.BGR565_SWAPPED):
    print(cs, written(2, 1, cs, [(red, 0)], loop=False)[HEAD + 13:HEAD + 15].hex())
# An unaligned view of a buffer reads the same pixels.
buf = bytearray(b"\x00" + red)
print(written(2, 1, CS.RGB565, [(memoryview(buf)[1:], 0)], loop=False)[HEAD + 13:HEAD + 15].hex())

# Bitmaps: read row by row past their padding; size and depth must match.
bm = displayio.Bitmap(3, 2, 256)
for i in range(6):
    bm[i] = i * 40
print(written(3, 2, CS.L8, [(bm, 0)], loop=False)[HEAD + 13:HEAD + 19].hex())
bm16 = displayio.Bitmap(3, 2, 65536)
bm16[2, 1] = 0xFFFF
print(written(3, 2, CS.RGB565, [(bm16, 0)], loop=False)[HEAD + 13:HEAD + 19].hex())
g = gifio.GifWriter(io.BytesIO(), 3, 2, CS.L8)
show(lambda: g.add_frame(displayio.Bitmap(2, 3, 256)))
show(lambda: g.add_frame(bm16))
show(lambda: g.add_frame(bytes(5)))
show(lambda: g.add_frame(bytes(6), -0.01))
show(lambda: g.add_frame(bytes(6), 655.01))
show(lambda: g.add_frame(bytes(6), 655))
show(lambda: gifio.GifWriter(io.BytesIO(), 3, 2, CS.RGB565).add_frame(bytes(11)))
g.deinit()
show(g.deinit)
show(lambda: g.add_frame(bytes(6)))

# Constructor checks: sizes, colour spaces, the file.
show(lambda: gifio.GifWriter(io.BytesIO(), 0, 1, CS.L8))
show(lambda: gifio.GifWriter(io.BytesIO(), 65536, 1, CS.L8))
show(lambda: gifio.GifWriter(io.BytesIO(), 1, 70000, CS.L8))
show(lambda: gifio.GifWriter(io.BytesIO(), 65535, 65535, CS.L8))
show(lambda: gifio.GifWriter(io.BytesIO(), 1, 1, CS.RGB888))
show(lambda: gifio.GifWriter(io.BytesIO(), 1, 1, 3))
show(lambda: gifio.GifWriter(io.StringIO(), 1, 1, CS.L8))
show(lambda: gifio.GifWriter(42, 1, 1, CS.L8))


# A full drive: the writer's first error is kept and raised by every later operation and by the
# close; a second close does nothing. A path opens the file for writing and closes it.
import os
import storage

storage.remount("/", readonly=False)
g = gifio.GifWriter("/a.gif", 16, 16, CS.L8)
g.add_frame(bytes(range(256)), 0.5)
block = bytes(16384)
with open("/fill", "wb") as f:
    try:
        while True:
            f.write(block)
    except OSError as e:
        print("drive full", e.errno)
show(lambda: g.add_frame(bytes(256)))
show(lambda: g.add_frame(bytes(256)))
show(g.deinit)
show(g.deinit)
show(lambda: gifio.GifWriter("/b.gif", 16, 16, CS.L8))
os.remove("/fill")
with gifio.GifWriter("/c.gif", 2, 1, CS.L8, loop=False) as g:
    g.add_frame(b"\x00\xff", 0)
with open("/c.gif", "rb") as f:
    print(f.read()[HEAD:].hex())

with gifio.GifWriter(io.BytesIO(), 1, 1, CS.L8) as g:
    g.add_frame(b"\x00")
show(lambda: g.add_frame(b"\x00"))
