# Palette entry forms and errors, transparency, iteration; ColorConverter results and
# transparency; the Colorspace members.
import displayio


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


p = displayio.Palette(4)
print(len(p), bool(p), list(p))
p[0] = (1, 2, 3)
p[1] = bytes((1, 2, 3, 4))
p[2] = bytearray(b"\x10\x20\x30")
p[-1] = 0xFFFFFF
print([hex(c) for c in p])


def store(i, v):
    p[i] = v


for v in (0x1000000, -1, 1.5, b"\x01\x02", b"\x01\x02\x03\x04\x05", [1, 2, 300], None):
    show(lambda: store(0, v))
import array
show(lambda: store(0, array.array("H", [1, 2, 3])))
store(0, array.array("b", [1, 2, 3]))
print(hex(p[0]))
show(lambda: p[4])
show(lambda: p[-5])
show(lambda: p[0:1])


def delete():
    del p[0]


show(delete)
p.make_transparent(1)
print(p.is_transparent(1), p.is_transparent(0))
p.make_opaque(1)
print(p.is_transparent(1))
show(lambda: p.make_transparent(4))
show(lambda: p.make_transparent(-1))
show(lambda: p.is_transparent("0"))
print(p.dither)
p.dither = True
print(p.dither, displayio.Palette(1, dither=True).dither)
for n in (0, 32768):
    show(lambda: displayio.Palette(n))

C = displayio.Colorspace
print(C.RGB565, C.L8, type(C.RGB888))
cc = displayio.ColorConverter()
print(hex(cc.convert(0xFFFFFF)), hex(cc.convert(0xFF0000)), cc.dither)
print(hex(displayio.ColorConverter(input_colorspace=C.RGB565).convert(0xFFFF)))
print(hex(displayio.ColorConverter(input_colorspace=C.L8).convert(0x80)))
print(hex(displayio.ColorConverter(input_colorspace=C.BGR565_SWAPPED).convert(0x1F00)))
show(lambda: displayio.ColorConverter(input_colorspace=3))
show(lambda: displayio.ColorConverter(C.RGB565))
show(lambda: cc.convert("x"))
cc.make_transparent(0xFF0000)
print(cc.convert(0xFF0000), hex(cc.convert(0x00FF00)))
show(lambda: cc.make_transparent(0x00FF00))
cc.make_opaque(0x123456)
print(hex(cc.convert(0xFF0000)))
cc.dither = True
print(cc.dither)
