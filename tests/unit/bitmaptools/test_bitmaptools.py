#!/usr/bin/env python3
"""bitmaptools against a model: each function runs on the board over a small random bitmap, and
the bitmap afterwards must equal what the model below computes from the same values. The model
follows the functions' definitions step by step in plain Python.

test_bitmaptools.py KELPIE
"""
import math
import random
import struct
import subprocess
import sys
import tempfile

W, H = 12, 9


def put(px, x, y, v):
    if 0 <= x < W and 0 <= y < H:
        px[y * W + x] = v


def fill_region(px, x1, y1, x2, y2, v):
    out = list(px)
    for y in range(min(y1, y2), max(y1, y2)):
        for x in range(min(x1, x2), max(x1, x2)):
            put(out, x, y, v)
    return out


def replace_color(px, old, new):
    return [new if p == old else p for p in px]


def boundary_fill(px, x, y, fill, replaced=None):
    out = list(px)
    target = out[y * W + x] if replaced is None else replaced
    if target == fill:
        return out
    queue = [(x, y)]
    while queue:
        qx, qy = queue.pop(0)
        if out[qy * W + qx] == target:
            out[qy * W + qx] = fill
            for nx, ny in ((qx, qy - 1), (qx - 1, qy), (qx + 1, qy), (qx, qy + 1)):
                if 0 <= nx < W and 0 <= ny < H:
                    queue.append((nx, ny))
    return out


def line(out, x1, y1, x2, y2, v):
    if x1 == x2:
        for y in range(max(min(y1, y2), 0), min(max(y1, y2), H - 1) + 1):
            put(out, x1, y, v)
        return
    if y1 == y2:
        for x in range(max(min(x1, x2), 0), min(max(x1, x2), W - 1) + 1):
            put(out, x, y1, v)
        return
    steep = abs(y2 - y1) > abs(x2 - x1)
    a1, b1, a2, b2 = (y1, x1, y2, x2) if steep else (x1, y1, x2, y2)
    if a1 > a2:
        a1, b1, a2, b2 = a2, b2, a1, b1
    dmajor, dminor = a2 - a1, abs(b2 - b1)
    step = 1 if b2 > b1 else -1
    err = dmajor // 2
    minor = b1
    for major in range(a1, a2 + 1):
        if steep:
            put(out, minor, major, v)
        else:
            put(out, major, minor, v)
        err -= dminor
        if err < 0:
            minor += step
            err += dmajor


def draw_line(px, x1, y1, x2, y2, v):
    out = list(px)
    line(out, x1, y1, x2, y2, v)
    return out


def draw_polygon(px, xs, ys, v, close=True):
    out = list(px)
    for i in range(1, len(xs)):
        line(out, xs[i - 1], ys[i - 1], xs[i], ys[i], v)
    if close and xs:
        line(out, xs[-1], ys[-1], xs[0], ys[0], v)
    return out


def draw_circle(px, x, y, r, v):
    out = list(px)
    d, i, j = 3 - 2 * r, 0, r
    while i <= j:
        for px_, py_ in ((x + i, y + j), (x - i, y + j), (x + i, y - j), (x - i, y - j),
                         (x + j, y + i), (x - j, y + i), (x + j, y - i), (x - j, y - i)):
            put(out, px_, py_, v)
        if d > 0:
            d += 4 * (i - j) + 10
            j -= 1
        else:
            d += 4 * i + 6
        i += 1
    return out


def blit(dst, src, sw, sh, x, y, x1=0, y1=0, x2=None, y2=None, skip_source=None, skip_dest=None):
    x2 = sw if x2 is None else x2
    y2 = sh if y2 is None else y2
    out = list(dst)
    w, h = x2 - x1, y2 - y1
    bx, by = x1 < x, y1 < y
    for j in range(h):
        sy, dy = (y2 - 1 - j, y + h - 1 - j) if by else (y1 + j, y + j)
        for i in range(w):
            sx, dx = (x2 - 1 - i, x + w - 1 - i) if bx else (x1 + i, x + i)
            if dx >= W or dy >= H:
                continue
            v = src[sy * sw + sx]
            if skip_dest is not None and out[dy * W + dx] == skip_dest:
                continue
            if skip_source is not None and v == skip_source:
                continue
            out[dy * W + dx] = v
    return out


def arrayblit(px, data, x1=0, y1=0, x2=None, y2=None, skip=None, bits=4):
    x2 = W if x2 is None else x2
    y2 = H if y2 is None else y2
    out = list(px)
    k = 0
    for y in range(y1, y2):
        for x in range(x1, x2):
            if skip is None or data[k] != skip:
                out[y * W + x] = data[k] & ((1 << bits) - 1)
            k += 1
    return out


def f32(x):
    """x rounded to single precision, as the board computes."""
    return struct.unpack("f", struct.pack("f", x))[0]


def rotozoom(dst, dw, dh, src, sw, sh, ox=None, oy=None, px=None, py=None, angle=0.0, scale=1.0,
             dclip=None, sclip=None, skip=None):
    ox = dw // 2 if ox is None else ox
    oy = dh // 2 if oy is None else oy
    px = sw // 2 if px is None else px
    py = sh // 2 if py is None else py
    d0, d1 = dclip or ((0, 0), (dw, dh))
    s0, s1 = sclip or ((0, 0), (sw, sh))
    angle, scale = f32(angle), f32(scale)
    s, c = f32(math.sin(angle)), f32(math.cos(angle))
    minx, maxx, miny, maxy = d1[0], d0[0], d1[1], d0[1]
    for cx, cy in ((0, 0), (sw, 0), (sw, sh), (0, sh)):
        dx, dy = f32(cx - px), f32(cy - py)
        X = int(f32(ox + f32(f32(f32(dx * c) - f32(dy * s)) * scale)))
        Y = int(f32(oy + f32(f32(f32(dx * s) + f32(dy * c)) * scale)))
        minx, maxx, miny, maxy = min(minx, X), max(maxx, X), min(miny, Y), max(maxy, Y)
    minx, maxx = max(minx, d0[0]), min(maxx, d1[0] - 1)
    miny, maxy = max(miny, d0[1]), min(maxy, d1[1] - 1)
    out = list(dst)
    if minx > maxx or miny > maxy:
        return out
    sp, cp = f32(s / scale), f32(c / scale)
    ru = f32(f32(px + f32((minx - ox) * cp)) + f32((miny - oy) * sp))
    rv = f32(f32(py - f32((minx - ox) * sp)) + f32((miny - oy) * cp))
    for Y in range(miny, maxy + 1):
        u, v = ru, rv
        for X in range(minx, maxx + 1):
            if s0[0] <= u < s1[0] and s0[1] <= v < s1[1]:
                val = src[int(v) * sw + int(u)]
                if skip is None or val != skip:
                    out[Y * dw + X] = val
            u, v = f32(u + cp), f32(v - sp)
        ru, rv = f32(ru + sp), f32(rv + cp)
    return out


def alphablend(s1, s2, l8, f1=0.5, f2=None, screen=False, skip1=None, skip2=None, mask=None,
               dest=None, swapped=False):
    f2 = 1 - f1 if f2 is None else f2
    f1, f2 = int(f32(f32(f1) * 256)), int(f32(f32(f2) * 256))
    sw = lambda v: ((v & 0xFF) << 8) | (v >> 8)
    tdiv = lambda a, b: int(a / b) if (a < 0) != (b < 0) and a % b else a // b
    out = list(dest)
    for i in range(len(s1)):
        a1, a2 = (sw(s1[i]), sw(s2[i])) if swapped else (s1[i], s2[i])
        use1 = skip1 is None or a1 != skip1
        use2 = skip2 is None or a2 != skip2
        pf2 = f2
        if mask is not None:
            pf2 = (f2 * mask[i] + 127) // 255
            use2 = use2 and mask[i] != 0
        if use1 and use2:
            denom = f1 + pf2 - tdiv(f1 * pf2, 256)

            def mixed(c1, c2):
                a, b = f1 * c1, pf2 * c2
                t = a + b - tdiv(a * b, 65536) if screen else b + tdiv((256 - pf2) * a, 256)
                return max(0, min(255, tdiv(t, denom)))
            if l8:
                v = 0 if denom <= 0 else mixed(a1, a2)
            else:
                if denom <= 0:
                    continue
                r = mixed((a1 >> 8) & 0xF8, (a2 >> 8) & 0xF8)
                g = mixed((a1 >> 3) & 0xFC, (a2 >> 3) & 0xFC)
                b = mixed((a1 << 3) & 0xF8, (a2 << 3) & 0xF8)
                v = ((r << 8) & 0xF800) | ((g << 3) & 0x7E0) | ((b >> 3) & 0x1F)
        elif use1 or use2:
            sv, f = (a1, f1) if use1 else (a2, pf2)
            if l8:
                v = max(0, min(255, tdiv(f * sv, 256)))
            else:
                r = max(0, min(31, tdiv(((sv >> 11) & 31) * f, 256)))
                g = max(0, min(63, tdiv(((sv >> 5) & 63) * f, 256)))
                b = max(0, min(31, tdiv((sv & 31) * f, 256)))
                v = r << 11 | g << 5 | b
        else:
            continue
        out[i] = sw(v) if swapped and not l8 else v
    return out


KERNELS = {"Atkinson": (2, 32, [(2, 0, 32), (-1, 1, 32), (0, 1, 32), (0, 2, 32)]),
           "FloydStenberg": (1, 112, [(-1, 1, 48), (0, 1, 80), (1, 1, 16)])}


def dither(src, w, h, l8, algorithm, one_bit):
    mx, dl, terms = KERNELS[algorithm]
    tdiv = lambda a, b: -((-a) // b) if a < 0 else a // b

    def lum(y):
        row = [0] * (w + 2 * mx)
        for x in range(w):
            p = src[y * w + x]
            if l8:
                row[mx + x] = p & 0xFF
            else:
                r, g, b = (p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xFF
                row[mx + x] = (78 * r + 154 * g + 29 * b) >> 8
        return row
    rows = [lum(y) if y < h else [0] * (w + 2 * mx) for y in range(3)]
    out = [0] * (w * h)
    err = 0
    for y in range(h):
        d = -1 if y & 1 else 1
        for i in range(w):
            x = i if d > 0 else w - 1 - i
            v = rows[0][mx + x] + err
            on = v > 127
            e = v - 255 if on else v
            for dx, dy, wt in terms:
                rows[dy][mx + x + dx * d] += tdiv(e * wt, 256)
            err = tdiv(e * dl, 256)
            out[y * w + x] = (1 if on else 0) if one_bit else (0xFFFF if on else 0)
        rows = rows[1:] + [lum(y + 3) if y + 3 < h else [0] * (w + 2 * mx)]
    return out


def readinto(data, w, h, bits, element_size=1, reverse_pixels=False, swap=False,
             reverse_rows=False, value_bits=16):
    row_bytes = element_size * -(-(w * bits) // (8 * element_size))
    out = [0] * (w * h)
    for i in range(h):
        row = bytearray(data[i * row_bytes:(i + 1) * row_bytes])
        if swap and element_size > 1:
            for k in range(0, row_bytes, element_size):
                row[k:k + element_size] = row[k:k + element_size][::-1]
        y = h - 1 - i if reverse_rows else i
        for x in range(w):
            if bits == 1:
                v = (row[x // 8] >> (7 - x % 8 if reverse_pixels else x % 8)) & 1
            elif bits == 2:
                v = (row[x // 4] >> (6 - 2 * (x % 4) if reverse_pixels else 2 * (x % 4))) & 3
            elif bits == 4:
                v = (row[x // 2] >> (4 if (x & 1) != reverse_pixels else 0)) & 15
            elif bits == 8:
                v = row[x]
            elif bits == 16:
                v = row[2 * x] | row[2 * x + 1] << 8
            elif bits == 24:
                v = row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]
            else:
                v = int.from_bytes(row[4 * x:4 * x + 4], "little")
            out[y * w + x] = v & ((1 << value_bits) - 1)
    return out


def main():
    kelpie = sys.argv[1]
    r = random.Random(89)
    px = [r.randrange(16) for _ in range(W * H)]
    blobs = [r.choice((3, 3, 3, 7)) for _ in range(W * H)]  # connected areas for flood fills
    small = [r.randrange(4) for _ in range(5 * 4)]
    data8 = [r.randrange(256) for _ in range(W * H)]
    data16 = [r.randrange(65536) for _ in range(W * H)]
    cases = [
        ("fill", "fill_region(b, 2, 1, 9, 6, 5)", px, fill_region(px, 2, 1, 9, 6, 5)),
        ("fill_empty", "fill_region(b, 5, 5, 5, 9, 1)", px, list(px)),
        ("fill_all", "fill_region(b, 0, 0, W, H, 15)", px, fill_region(px, 0, 0, W, H, 15)),
        ("replace", "replace_color(b, 3, 12)", px, replace_color(px, 3, 12)),
        ("flood", "boundary_fill(b, 0, 0, 9)", blobs, boundary_fill(blobs, 0, 0, 9)),
        ("flood_replaced", "boundary_fill(b, 5, 4, 1, 7)", blobs,
         boundary_fill(blobs, 5, 4, 1, 7)),
        ("flood_same", "boundary_fill(b, 3, 3, blobs[3 * W + 3])", blobs, list(blobs)),
        ("line", "draw_line(b, 0, 0, 4, 2, 1)", px, draw_line(px, 0, 0, 4, 2, 1)),
        ("line_steep_back", "draw_line(b, 10, 8, 7, -3, 2)", px, draw_line(px, 10, 8, 7, -3, 2)),
        ("line_vertical", "draw_line(b, 3, -5, 3, 40, 4)", px, draw_line(px, 3, -5, 3, 40, 4)),
        ("line_horizontal", "draw_line(b, 5, 5, 32767, 5, 6)", px,
         draw_line(px, 5, 5, 32767, 5, 6)),
        ("line_far", "draw_line(b, -100, 50, 100, -40, 8)", px,
         draw_line(px, -100, 50, 100, -40, 8)),
        ("polygon", "draw_polygon(b, array.array('h', [1, 10, 6, -2]), "
         "array.array('h', [1, 2, 8, 4]), 11)", px,
         draw_polygon(px, [1, 10, 6, -2], [1, 2, 8, 4], 11)),
        ("polygon_open", "draw_polygon(b, array.array('i', [0, 11, 11]), "
         "array.array('i', [8, 8, 0]), 13, close=False)", px,
         draw_polygon(px, [0, 11, 11], [8, 8, 0], 13, close=False)),
        ("polygon_unsigned", "draw_polygon(b, bytearray([200, 1, 11]), bytearray([1, 7, 7]), 14)",
         px, draw_polygon(px, [200, 1, 11], [1, 7, 7], 14)),
        ("polygon_signed_bytes", "draw_polygon(b, array.array('b', [-56, 1, 11]), "
         "array.array('b', [1, 7, 7]), 14)", px, draw_polygon(px, [-56, 1, 11], [1, 7, 7], 14)),
        ("circle", "draw_circle(b, 6, 4, 4, 10)", px, draw_circle(px, 6, 4, 4, 10)),
        ("circle_dot", "draw_circle(b, 11, 8, 0, 10)", px, draw_circle(px, 11, 8, 0, 10)),
        ("circle_edge", "draw_circle(b, 0, 0, 7, 10)", px, draw_circle(px, 0, 0, 7, 10)),
        ("circle_huge", "draw_circle(b, 3, 3, 10 ** 9, 10)", px, list(px)),
        ("blit", "blit(b, s, 3, 2)", px, blit(px, small, 5, 4, 3, 2)),
        ("blit_part_skip", "blit(b, s, 9, 7, 1, 1, 4, 3, skip_source_index=2)", px,
         blit(px, small, 5, 4, 9, 7, 1, 1, 4, 3, skip_source=2)),
        ("blit_skip_dest", "blit(b, s, 0, 0, skip_dest_index=5)", px,
         blit(px, small, 5, 4, 0, 0, skip_dest=5)),
        ("blit_self_right", "blit(b, b, 1, 0, 0, 0, W - 1, H)", px,
         blit(px, px, W, H, 1, 0, 0, 0, W - 1, H)),
        ("blit_self_left", "blit(b, b, 0, 1, 1, 0, W, H - 1)", px,
         blit(px, px, W, H, 0, 1, 1, 0, W, H - 1)),
        ("arrayblit_bytes", "arrayblit(b, bytes(DATA8), 2, 2, 7, 5, skip_index=DATA8[3])", px,
         arrayblit(px, data8, 2, 2, 7, 5, skip=data8[3])),
        ("arrayblit_16", "arrayblit(b, array.array('H', DATA16))", px, arrayblit(px, data16)),
    ]
    # Cases over 16-bit and 8-bit bitmaps: (name, bits, start values, expression, expected).
    wide = [r.randrange(65536) for _ in range(W * H)]
    wide2 = [r.randrange(65536) for _ in range(W * H)]
    grey = [r.randrange(256) for _ in range(W * H)]
    grey2 = [r.randrange(256) for _ in range(W * H)]
    amask = [r.choice((0, 255, 128, 7)) for _ in range(W * H)]
    raw = bytes(r.randrange(256) for _ in range(W * H * 4))
    zero16, zero8 = [0] * (W * H), [0] * (W * H)
    deep = [
        ("rotozoom_copy", 16, zero16, "rotozoom(b, w1)", rotozoom(zero16, W, H, wide, W, H)),
        ("rotozoom_zoom_clip", 16, zero16,
         "rotozoom(b, w1, scale=2.0, ox=3, oy=2, px=1, py=1, dest_clip0=(1, 1), "
         "dest_clip1=(10, 7), skip_index=W1[13])",
         rotozoom(zero16, W, H, wide, W, H, ox=3, oy=2, px=1, py=1, scale=2.0,
                  dclip=((1, 1), (10, 7)), skip=wide[13])),
        ("alpha_l8", 8, zero8, "alphablend(b, g1, g2, displayio.Colorspace.L8, 0.3)",
         alphablend(grey, grey2, True, 0.3, dest=zero8)),
        ("alpha_l8_screen_mask", 8, zero8,
         "alphablend(b, g1, g2, displayio.Colorspace.L8, 0.8, 0.6, "
         "blendmode=BlendMode.Screen, mask=am)",
         alphablend(grey, grey2, True, 0.8, 0.6, screen=True, mask=amask, dest=zero8)),
        ("alpha_rgb", 16, zero16, "alphablend(b, w1, w2, displayio.Colorspace.RGB565, 0.25)",
         alphablend(wide, wide2, False, 0.25, dest=zero16)),
        ("alpha_rgb_swapped_skip", 16, zero16,
         "alphablend(b, w1, w2, displayio.Colorspace.RGB565_SWAPPED, 0.6, 0.9, "
         "skip_source1_index=W1S[0], skip_source2_index=W2S[5])",
         alphablend(wide, wide2, False, 0.6, 0.9, skip1=((wide[0] & 0xFF) << 8) | (wide[0] >> 8),
                    skip2=((wide2[5] & 0xFF) << 8) | (wide2[5] >> 8), dest=zero16,
                    swapped=True)),
        ("alpha_clamped", 16, zero16, "alphablend(b, w1, w2, displayio.Colorspace.RGB565, 1.5, 1.5)",
         alphablend(wide, wide2, False, 1.5, 1.5, dest=zero16)),
        ("alpha_source1_only", 16, zero16,
         "alphablend(b, w1, w2, displayio.Colorspace.RGB565, 1.0, 0.0)",
         alphablend(wide, wide2, False, 1.0, 0.0, dest=zero16)),
        ("dither_rgb_atkinson", 16, zero16, "dither(b, w1, displayio.Colorspace.RGB565)",
         dither(wide, W, H, False, "Atkinson", False)),
        ("dither_l8_floyd_1bit", 1, [0] * (W * H),
         "dither(b, g1, displayio.Colorspace.L8, DitherAlgorithm.FloydStenberg)",
         dither(grey, W, H, True, "FloydStenberg", True)),
        ("readinto_1_reversed_rows", 16, zero16,
         "readinto(b, io.BytesIO(RAW), 1, 1, True, False, True)",
         readinto(raw, W, H, 1, 1, True, False, True)),
        ("readinto_4", 16, zero16, "readinto(b, io.BytesIO(RAW), 4, 2)",
         readinto(raw, W, H, 4, 2)),
        ("readinto_16_swapped", 16, zero16, "readinto(b, io.BytesIO(RAW), 16, 2, False, True)",
         readinto(raw, W, H, 16, 2, False, True)),
        ("readinto_24", 16, zero16, "readinto(b, io.BytesIO(RAW), 24)", readinto(raw, W, H, 24)),
        ("readinto_32_swapped", 16, zero16, "readinto(b, io.BytesIO(RAW), 32, 4, False, True)",
         readinto(raw, W, H, 32, 4, False, True)),
    ]
    prog = ("import array\nimport io\nimport displayio\nfrom bitmaptools import *\n"
            "W, H = %d, %d\nblobs = %r\nDATA8 = %r\nDATA16 = %r\nSMALL = %r\n"
            "s = displayio.Bitmap(5, 4, 4)\nfor i, v in enumerate(SMALL):\n    s[i] = v\n"
            % (W, H, blobs, data8, data16, small))
    prog += ("RAW = %r\nW1 = %r\nW1S = [((v & 255) << 8) | (v >> 8) for v in W1]\n"
             "W2 = %r\nW2S = [((v & 255) << 8) | (v >> 8) for v in W2]\n"
             "def bm(values, n):\n    x = displayio.Bitmap(W, H, n)\n"
             "    for i, v in enumerate(values):\n        x[i] = v\n    return x\n"
             "w1, w2 = bm(W1, 65536), bm(W2, 65536)\ng1, g2 = bm(%r, 256), bm(%r, 256)\n"
             "am = bm(%r, 256)\n" % (raw, wide, wide2, grey, grey2, amask))
    for name, bits, start, expr, _ in deep:
        prog += ("b = bm(%r, %d)\n%s\nprint(%r, ' '.join('%%x' %% b[i] for i in range(W * H)))\n"
                 % (start, 1 << bits, expr, name))
    cases += [(name, expr, start, want) for name, _, start, expr, want in
              [(d[0], d[1], d[2], d[3], d[4]) for d in deep]]
    for name, expr, start, _ in cases[:len(cases) - len(deep)]:
        prog += ("b = displayio.Bitmap(W, H, 16)\nfor i, v in enumerate(%r):\n    b[i] = v\n"
                 "%s\nprint(%r, ' '.join('%%x' %% b[i] for i in range(W * H)))\n"
                 % (start, expr, name))
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write(prog)
        path = f.name
    out = subprocess.run([kelpie, "run", path], capture_output=True, timeout=120)
    got = {}
    for line_ in out.stdout.decode().splitlines():
        parts = line_.split()
        if parts:
            got[parts[0]] = parts[1:]
    failures = 0
    for name, _, _, want in cases:
        expected = ["%x" % v for v in want]
        if got.get(name) != expected:
            print("%s:\n  got  %s\n  want %s" % (name, " ".join(got.get(name, ["(nothing)"])),
                                                " ".join(expected)))
            failures += 1
    if failures:
        print(out.stderr.decode()[-2000:])
    print("%d of %d cases match the model" % (len(cases) - failures, len(cases)))
    return 1 if failures or out.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
