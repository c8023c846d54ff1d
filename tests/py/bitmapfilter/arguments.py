# bitmapfilter's argument checks: kernel sizes, weight types, lookups, palettes, blend tables
# and bitmaps of the wrong kind; nothing is changed when an argument is refused.
import bitmapfilter
import displayio


def show(f):
    try:
        r = f()
        print(type(r).__name__)
    except Exception as e:
        print(type(e).__name__, e)


b = displayio.Bitmap(4, 3, 65536)
for i in range(12):
    b[i] = i * 0x1111
before = [b[i] for i in range(12)]
for w in ([1] * 8, [1] * 10, [1] * 4, []):
    show(lambda: bitmapfilter.morph(b, w))
show(lambda: bitmapfilter.morph(b, 5))
show(lambda: bitmapfilter.morph(b, [1.5] * 9))
show(lambda: bitmapfilter.morph(displayio.Bitmap(4, 3, 256), [1]))
show(lambda: bitmapfilter.morph(displayio.Palette(2), [1]))
show(lambda: bitmapfilter.mix(b, (1, 1, 1)))
show(lambda: bitmapfilter.lookup(b, (abs, abs)))
show(lambda: bitmapfilter.lookup(b, lambda x: "x"))
show(lambda: bitmapfilter.false_color(b, displayio.Palette(255)))
show(lambda: bitmapfilter.false_color(b, [0] * 256))
show(lambda: bitmapfilter.blend(b, b, displayio.Bitmap(4, 4, 65536), lambda a, c: a))
show(lambda: bitmapfilter.blend(b, b, b, bytes(100)))
show(lambda: bitmapfilter.blend(b, b, b, 3))
show(lambda: bitmapfilter.blend_precompute(lambda a, c: a, bytes(4096)))
show(lambda: bitmapfilter.blend_precompute(lambda a, c: a, bytearray(10)))
print([b[i] for i in range(12)] == before)
t = bitmapfilter.blend_precompute(lambda a, c: 2)
print(type(t).__name__, len(t), set(t))
t2 = bytearray(4096)
print(bitmapfilter.blend_precompute(lambda a, c: -1, t2) is t2, set(t2))
print(bitmapfilter.ChannelScale(1, 2, 3), bitmapfilter.ChannelMixer(*range(9)).bb)
print(bitmapfilter.ChannelScaleOffset(1, 2, 3, 4, 5, 6).g_add)
print(bitmapfilter.ChannelMixerOffset(*range(12)).b_add)
m = displayio.Bitmap(100, 100, 2)  # a mask larger than the bitmap is read within its bounds
m.fill(1)
print(bitmapfilter.solarize(b, mask=m) is b, [b[i] for i in range(12)] == before)
small = displayio.Bitmap(1, 1, 2)  # and a smaller one counts as zero beyond its edge
small[0] = 1
bitmapfilter.morph(b, [1] * 9, mask=small)
print(b[0] == before[0])
