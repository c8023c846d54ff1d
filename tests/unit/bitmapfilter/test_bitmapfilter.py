#!/usr/bin/env python3
"""bitmapfilter against a model: every filter runs on the board over small random bitmaps (with
and without a mask), and each result must equal what the model below computes from the same
pixels. The model follows the filters' definitions step by step in plain Python.

test_bitmapfilter.py KELPIE
"""
import math
import random
import subprocess
import sys
import tempfile

W, H = 7, 5


def swap(v):
    return ((v & 0xFF) << 8) | (v >> 8)


def channels(a):
    s = swap(a)
    return s >> 11, (s >> 5) & 0x3F, s & 0x1F


def pack(r, g, b):
    return swap((r << 11) | (g << 5) | b)


def luma(a):
    r, g, b = channels(a)
    r8, g8, b8 = (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)
    return (38 * r8 + 75 * g8 + 15 * b8) >> 7


def rnd(x):
    """Rounding half away from zero."""
    return int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def channel_out(v, top):
    return 0 if v < 0 else min(v >> 16, top)


def morph(px, mask, weights, mul=None, add=0.0, threshold=False, offset=0, invert=False):
    n = len(weights)
    k = (int(math.isqrt(n)) - 1) // 2
    s = sum(weights)
    if mul is None:
        m = 65536 if s == 0 else (1 if s > 0 else -1) * -(-65536 // abs(s))
    else:
        m = rnd(mul * 65536)
    c = rnd(add * 4128768)
    out = list(px)
    for y in range(H):
        for x in range(W):
            if mask and mask[y * W + x]:
                continue
            sr = sg = sb = 0
            i = 0
            for dy in range(-k, k + 1):
                for dx in range(-k, k + 1):
                    xx, yy = clamp(x + dx, 0, W - 1), clamp(y + dy, 0, H - 1)
                    r, g, b = channels(px[yy * W + xx])
                    sr += weights[i] * r
                    sg += weights[i] * g
                    sb += weights[i] * b
                    i += 1
            v = pack(channel_out(c + m * sr, 31), channel_out(2 * c + m * sg, 63),
                     channel_out(c + m * sb, 31))
            if threshold:
                white = (luma(v) - offset < luma(px[y * W + x])) != invert
                v = 0xFFFF if white else 0
            out[y * W + x] = v
    return out


MIX_FIELDS = {
    "ChannelScale": [(0, 0), (1, 1), (2, 2)],
    "ChannelScaleOffset": [(0, 0), (1, 1), (2, 2), (0, 3), (1, 3), (2, 3)],
    "ChannelMixer": [(r, c) for r in range(3) for c in range(3)],
    "ChannelMixerOffset": [(r, c) for r in range(3) for c in range(4)],
}
MIX_SCALE = [[65536, 32768, 65536, 31 * 65536], [131072, 65536, 131072, 63 * 65536],
             [65536, 32768, 65536, 31 * 65536]]


def mix(px, mask, kind, values):
    mat = [[0] * 4 for _ in range(3)]
    for (r, c), v in zip(MIX_FIELDS[kind], values):
        mat[r][c] = rnd(v * MIX_SCALE[r][c])
    out = list(px)
    for i, a in enumerate(px):
        if mask and mask[i]:
            continue
        ch = channels(a)
        res = [channel_out(sum(mat[o][j] * ch[j] for j in range(3)) + mat[o][3], top)
               for o, top in ((0, 31), (1, 63), (2, 31))]
        out[i] = pack(*res)
    return out


def solarize(px, mask, threshold=0.5):
    t = rnd(threshold * 256)
    out = list(px)
    for i, a in enumerate(px):
        y = luma(a)
        if (mask and mask[i]) or y <= t:
            continue
        r, g, b = channels(a)
        r8, g8, b8 = (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)
        y2 = clamp(2 * t - y, 0, 255)
        u = (64 * b8 - 43 * g8 - 21 * r8) >> 7
        v = (64 * r8 - 54 * g8 - 10 * b8) >> 7
        R = clamp(y2 + ((v * 91881) >> 16), 0, 255)
        B = clamp(y2 + ((u * 116130) >> 16), 0, 255)
        G = clamp(y2 - ((u * 22554 + v * 46802) >> 16), 0, 255)
        out[i] = swap(((R >> 3) << 11) | ((G << 3) & 0x7E0) | (B >> 3))
    return out


def lookup(px, mask, fr, fg, fb):
    tr = [clamp(rnd(31 * fr(i / 31)), 0, 31) for i in range(32)]
    tg = [clamp(rnd(63 * fg(i / 63)), 0, 63) for i in range(64)]
    tb = [clamp(rnd(31 * fb(i / 31)), 0, 31) for i in range(32)]
    out = list(px)
    for i, a in enumerate(px):
        if not (mask and mask[i]):
            r, g, b = channels(a)
            out[i] = pack(tr[r], tg[g], tb[b])
    return out


def false_color(px, mask, colors):
    table = [((c >> 19) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F) for c in colors]
    return [a if (mask and mask[i]) else swap(table[luma(a)]) for i, a in enumerate(px)]


def blend_table(f):
    t = []
    for i in range(64):
        for j in range(64):
            v = f(i / 63, j / 63)
            t.append(0 if v < 0 else 63 if v > 1 else rnd(v * 63))
    return t


def blend(src1, src2, mask, f):
    t = blend_table(f)
    out = []
    for i, (a, b) in enumerate(zip(src1, src2)):
        if mask and mask[i]:
            out.append(a)
            continue
        (ar, ag, ab), (br, bg, bb) = channels(a), channels(b)
        w = lambda v: v * 2 + (v & 1)
        out.append(pack(t[w(ar) * 64 + w(br)] >> 1, t[ag * 64 + bg], t[w(ab) * 64 + w(bb)] >> 1))
    return out


# Each case: (name, board expression applied to bitmap `b` (and `b2`), mask or None, model).
LOOKUP_FUNCS = {"sq": lambda x: x * x, "inv": lambda x: 1 - x, "twice": lambda x: 2 * x,
                "low": lambda x: x - 0.3}


def cases(px, px2, mask, colors):
    return [
        ("box", "bitmapfilter.morph(b, [1] * 9)", None, morph(px, None, [1] * 9)),
        ("box_masked", "bitmapfilter.morph(b, [1] * 9, mask=m)", mask, morph(px, mask, [1] * 9)),
        ("identity", "bitmapfilter.morph(b, [0, 0, 0, 0, 1, 0, 0, 0, 0])", None, list(px)),
        ("single_weight", "bitmapfilter.morph(b, [3])", None, morph(px, None, [3])),
        ("sharpen", "bitmapfilter.morph(b, [0, -1, 0, -1, 5, -1, 0, -1, 0])", None,
         morph(px, None, [0, -1, 0, -1, 5, -1, 0, -1, 0])),
        ("blur25_add", "bitmapfilter.morph(b, [1] * 25, mul=0.03125, add=0.25)", None,
         morph(px, None, [1] * 25, mul=0.03125, add=0.25)),
        ("edges_threshold", "bitmapfilter.morph(b, [-1, -1, -1, -1, 8, -1, -1, -1, -1], "
         "threshold=True, offset=3)", None,
         morph(px, None, [-1, -1, -1, -1, 8, -1, -1, -1, -1], threshold=True, offset=3)),
        ("threshold_inverted", "bitmapfilter.morph(b, [1] * 9, threshold=True, invert=True)",
         None, morph(px, None, [1] * 9, threshold=True, invert=True)),
        ("scale", "bitmapfilter.mix(b, bitmapfilter.ChannelScale(1, 1, 1))", None, list(px)),
        ("scale_offset", "bitmapfilter.mix(b, bitmapfilter.ChannelScaleOffset(0.5, 1, 0.25, "
         "0.5, 0, 1.0))", None, mix(px, None, "ChannelScaleOffset", [0.5, 1, 0.25, 0.5, 0, 1.0])),
        ("mixer", "bitmapfilter.mix(b, bitmapfilter.ChannelMixer(0.5, 0.25, 0.25, 0.125, 0.75, "
         "0.125, 0, 0, 1), mask=m)", mask,
         mix(px, mask, "ChannelMixer", [0.5, 0.25, 0.25, 0.125, 0.75, 0.125, 0, 0, 1])),
        ("mixer_offset", "bitmapfilter.mix(b, bitmapfilter.ChannelMixerOffset(-1, 0, 0, 1, 0, "
         "-1, 0, 1, 0, 0, -1, 1))", None,
         mix(px, None, "ChannelMixerOffset", [-1, 0, 0, 1, 0, -1, 0, 1, 0, 0, -1, 1])),
        ("solarize", "bitmapfilter.solarize(b)", None, solarize(px, None)),
        ("solarize_low_masked", "bitmapfilter.solarize(b, 0.25, mask=m)", mask,
         solarize(px, mask, 0.25)),
        ("solarize_one", "bitmapfilter.solarize(b, 1.0)", None, list(px)),
        ("lookup_one", "bitmapfilter.lookup(b, sq)", None,
         lookup(px, None, LOOKUP_FUNCS["sq"], LOOKUP_FUNCS["sq"], LOOKUP_FUNCS["sq"])),
        ("lookup_three", "bitmapfilter.lookup(b, (inv, sq, inv), mask=m)", mask,
         lookup(px, mask, LOOKUP_FUNCS["inv"], LOOKUP_FUNCS["sq"], LOOKUP_FUNCS["inv"])),
        ("lookup_clamped", "bitmapfilter.lookup(b, (twice, low, twice))", None,
         lookup(px, None, LOOKUP_FUNCS["twice"], LOOKUP_FUNCS["low"], LOOKUP_FUNCS["twice"])),
        ("false_color", "bitmapfilter.false_color(b, pal)", None, false_color(px, None, colors)),
        ("false_color_masked", "bitmapfilter.false_color(b, pal, mask=m)", mask,
         false_color(px, mask, colors)),
        ("blend_product", "bitmapfilter.blend(b, b, b2, lambda a, c: a * c)", None,
         blend(px, px2, None, lambda a, c: a * c)),
        ("blend_table_masked", "bitmapfilter.blend(b, b2, b, "
         "bitmapfilter.blend_precompute(lambda a, c: 1 - a), mask=m)", mask,
         blend(px2, px, mask, lambda a, c: 1 - a)),
        ("blend_saturated", "bitmapfilter.blend(b, b, b2, lambda a, c: 2)", None,
         blend(px, px2, None, lambda a, c: 2)),
    ]


BOARD_HEAD = """import bitmapfilter
import displayio
W, H = {w}, {h}
PX = {px}
PX2 = {px2}
MASK = {mask}
COLORS = {colors}
sq = lambda x: x * x
inv = lambda x: 1 - x
twice = lambda x: 2 * x
low = lambda x: x - 0.3
pal = displayio.Palette(256)
for i, c in enumerate(COLORS):
    pal[i] = c
m = displayio.Bitmap(W, H, 4)  # a 2-bit mask: any non-zero value keeps the pixel
for i, v in enumerate(MASK):
    m[i] = v


def fresh(values):
    bm = displayio.Bitmap(W, H, 65536)
    for i, v in enumerate(values):
        bm[i] = v
    return bm


"""
BOARD_CASE = """b = fresh(PX)
b2 = fresh(PX2)
r = {expr}
print("{name}", r is b, " ".join("%04x" % b[i] for i in range(W * H)))
"""


def main():
    kelpie = sys.argv[1]
    r = random.Random(25)
    px = [r.randrange(65536) for _ in range(W * H)]
    px2 = [r.randrange(65536) for _ in range(W * H)]
    mask = [r.choice((0, 0, 1, 3)) for _ in range(W * H)]
    colors = [r.randrange(1 << 24) for _ in range(256)]
    all_cases = cases(px, px2, mask, colors)
    prog = BOARD_HEAD.format(w=W, h=H, px=px, px2=px2, mask=mask, colors=colors)
    for name, expr, _, _ in all_cases:
        prog += BOARD_CASE.format(name=name, expr=expr)
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(prog)
        path = f.name
    out = subprocess.run([kelpie, "run", path], capture_output=True, timeout=120)
    lines = out.stdout.decode().splitlines()
    got = {}
    for line in lines:
        parts = line.split()
        if parts:
            got[parts[0]] = (parts[1], parts[2:])
    failures = 0
    for name, _, _, want in all_cases:
        expected = ["%04x" % v for v in want]
        if name not in got:
            print("%s: no result; board output:\n%s%s" % (name, out.stdout.decode(),
                                                         out.stderr.decode()))
            failures += 1
            continue
        same, values = got[name]
        if same != "True" or values != expected:
            print("%s: returned bitmap %s\n  got  %s\n  want %s" % (name, same, " ".join(values),
                                                                    " ".join(expected)))
            failures += 1
    print("%d of %d filter cases match the model" % (len(all_cases) - failures, len(all_cases)))
    return 1 if failures or out.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
