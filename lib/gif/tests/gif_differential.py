#!/usr/bin/python3
"""Plays generated GIF files with gif-decode and compares every frame with PIL's.

gif_differential.py GIF_DECODE WORKDIR

Files come from PIL's writer (sizes 1 x 1 to 320 x 240, palettes of 2 to 256 colours, with and
without transparency, partial frames, interlacing) and from a small writer here that makes what
PIL's does not: local tables, frames placed anywhere (also past the canvas), every LZW code
size, a full code table without a clear code, restore-to-background disposal of partial frames.
Each frame's canvas must equal PIL's RGBA frame exactly: opaque pixels in colour, transparent
ones as transparent. The frames are played twice round to check the loop. Then broken files
must fail or stop cleanly.
"""
import io
import os
import random
import struct
import subprocess
import sys
import unittest

from PIL import Image

DECODE = sys.argv[1]
WORK = sys.argv[2]
os.makedirs(WORK, exist_ok=True)

GIF_INPUT_ERROR, GIF_FORMAT, GIF_TOO_WIDE, GIF_NO_FRAMES, GIF_BAD_DATA = 1, 2, 3, 4, 5
COUNTER = [0]


def run(data, frames, ptype=2):
    COUNTER[0] += 1
    path = os.path.join(WORK, "t%d.gif" % COUNTER[0])
    raw = path + ".raw"
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([DECODE, path, str(frames), str(ptype), raw], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    canvases = []
    if r.returncode == 0:
        w, h = map(int, lines[0].split()[:2])
        with open(raw, "rb") as f:
            blob = f.read()
        n = w * h * 4
        canvases = [blob[i * n:(i + 1) * n] for i in range(frames)]
    return r.returncode, lines, canvases


def pil_frames(data):
    im = Image.open(io.BytesIO(data))
    out = []
    for i in range(im.n_frames):
        im.seek(i)
        out.append((im.convert("RGBA").tobytes(), im.info.get("duration", 0)))
    return out


def lzw(indices, mcs, defer=False, clear_at_start=True):
    """GIF LZW with variable code width; defer: keep going with a full table, no clear."""
    clear, end = 1 << mcs, (1 << mcs) + 1
    bits, nbits, out = 0, 0, bytearray()
    width = mcs + 1
    dec_next = clear + 2  # the decoder's next code, which fixes its width
    first_code = True

    def emit(code):
        nonlocal bits, nbits, width, dec_next, first_code
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8
        if code == clear:
            width, dec_next, first_code = mcs + 1, clear + 2, True
            return
        if first_code:
            first_code = False
            return
        if dec_next < 4096:
            dec_next += 1
            if dec_next == 1 << width and width < 12:
                width += 1

    table = {bytes([i]): i for i in range(clear)}
    nxt = clear + 2
    if clear_at_start:
        emit(clear)
    w = b""
    for k in indices:
        wk = w + bytes([k])
        if wk in table:
            w = wk
            continue
        emit(table[w])
        if nxt < 4096:
            table[wk] = nxt
            nxt += 1
        elif not defer:
            emit(clear)
            table = {bytes([i]): i for i in range(clear)}
            nxt = clear + 2
        w = bytes([k])
    if w:
        emit(table[w])
    emit(end)
    if nbits:
        out.append(bits & 255)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        out += bytes([len(part)]) + part
    return bytes(out) + b"\0"


def interlace_order(h):
    return [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, h, step)]


def make_gif(width, height, frames, global_table=None, background=0, loop=None):
    """frames: dicts with x, y, w, h, pixels (rows of indices), and optional table, mcs,
    interlace, delay, dispose, transparent, defer."""
    out = bytearray(b"GIF89a" + struct.pack("<HH", width, height))
    if global_table:
        size = (len(global_table) // 3).bit_length() - 2
        out += bytes([0x80 | 0x70 | size, background, 0]) + bytes(global_table)
    else:
        out += bytes([0x70, 0, 0])
    if loop is not None:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\0"
    for f in frames:
        tr = f.get("transparent")
        packed = f.get("dispose", 0) << 2 | (1 if tr is not None else 0)
        out += b"\x21\xf9\x04" + bytes([packed]) + struct.pack("<H", f.get("delay", 0))
        out += bytes([tr or 0, 0])
        table = f.get("table")
        flags = 0x40 if f.get("interlace") else 0
        if table:
            flags |= 0x80 | ((len(table) // 3).bit_length() - 2)
        out += b"\x2c" + struct.pack("<HHHH", f["x"], f["y"], f["w"], f["h"]) + bytes([flags])
        if table:
            out += bytes(table)
        rows = f["pixels"]
        order = interlace_order(f["h"]) if f.get("interlace") else range(f["h"])
        seq = [v for y in order for v in rows[y]]
        mcs = f.get("mcs", 8)
        out += bytes([mcs]) + sub_blocks(lzw(seq, mcs, f.get("defer", False)))
    return bytes(out + b"\x3b")


def random_table(rnd, n):
    return [rnd.randrange(256) for _ in range(3 * n)]


def random_rows(rnd, w, h, colours, runs=False):
    rows = []
    for _ in range(h):
        if runs:
            v = rnd.randrange(colours)
            row = []
            for _ in range(w):
                if rnd.random() < 0.1:
                    v = rnd.randrange(colours)
                row.append(v)
        else:
            row = [rnd.randrange(colours) for _ in range(w)]
        rows.append(row)
    return rows


class Frames(unittest.TestCase):
    def check(self, data, what, ptype=2):
        ref = pil_frames(data)
        n = len(ref)
        code, lines, canvases = run(data, 2 * n, ptype)
        self.assertEqual(code, 0, "%s: %s" % (what, lines))
        head = list(map(int, lines[0].split()))
        delays = [d for _, d in ref]
        self.assertEqual(head[2], n, what)
        self.assertEqual(head[3], sum(delays), what)
        self.assertEqual((head[4], head[5]), (min(delays), max(delays)), what)
        for i in range(2 * n):
            self.assertEqual(lines[1 + i], "delay 0 %d" % delays[i % n], (what, i))
            mine, theirs = canvases[i], ref[i % n][0]
            if ptype == 1:
                theirs = bytes(v & (0xFC if j % 4 == 1 else 0xF8) if j % 4 != 3 else v
                               for j, v in enumerate(theirs))
            self.assertEqual(len(mine), len(theirs))
            if mine != theirs:
                # Pixels PIL shows transparent may hold any colour.
                for p in range(0, len(mine), 4):
                    a, b = mine[p:p + 4], theirs[p:p + 4]
                    if a[3] != b[3] or (b[3] and a != b):
                        w = head[0]
                        self.fail("%s frame %d pixel (%d, %d): ours %s, PIL %s" % (
                            what, i, (p // 4) % w, (p // 4) // w, tuple(a), tuple(b)))
        return head

    def test_pil_written(self):
        rnd = random.Random(26)
        sizes = [(1, 1), (2, 3), (7, 5), (16, 16), (33, 17), (101, 9), (320, 240), (64, 1),
                 (1, 64), (319, 31)]
        for i, (w, h) in enumerate(sizes):
            colours = [2, 4, 16, 200, 256][i % 5]
            pal = random_table(rnd, 256)
            frames = []
            for k in range(1 + i % 4):
                im = Image.new("P", (w, h))
                im.putpalette(pal)
                rows = random_rows(rnd, w, h, colours, runs=k > 0)
                im.putdata([v for row in rows for v in row])
                # Later frames change only a patch, so PIL writes partial frames.
                if k > 0:
                    base = frames[-1].copy()
                    x0, y0 = rnd.randrange(w), rnd.randrange(h)
                    base.paste(im.crop((x0, y0, min(w, x0 + 9), min(h, y0 + 7))), (x0, y0))
                    im = base
                frames.append(im)
            for tr in (None, 1):
                out = io.BytesIO()
                kw = {"transparency": tr} if tr is not None else {}
                frames[0].save(out, "GIF", save_all=True, append_images=frames[1:],
                               duration=[10 * (j + 1) for j in range(len(frames))],
                               loop=0, disposal=i % 3, **kw)
                for ptype in (1, 2):
                    self.check(out.getvalue(), "PIL %dx%d tr=%s type %d" % (w, h, tr, ptype),
                               ptype)

    def test_own_writer(self):
        rnd = random.Random(7)
        cases = []
        g = random_table(rnd, 256)
        # Code sizes 2 to 8, interlacing of short and tall frames, local tables.
        for mcs in range(2, 9):
            colours = 1 << mcs
            w, h = rnd.randrange(1, 40), rnd.randrange(1, 20)
            cases.append(("mcs %d" % mcs, make_gif(w, h, [
                dict(x=0, y=0, w=w, h=h, mcs=mcs, pixels=random_rows(rnd, w, h, colours)),
                dict(x=0, y=0, w=w, h=h, mcs=mcs, interlace=True, delay=7,
                     table=random_table(rnd, max(colours, 2)),
                     pixels=random_rows(rnd, w, h, colours)),
            ], g)))
        for h in range(1, 12):
            cases.append(("interlace height %d" % h, make_gif(5, h, [
                dict(x=0, y=0, w=5, h=h, interlace=True, pixels=random_rows(rnd, 5, h, 256))], g)))
        # A full table kept without a clear code, and plain runs (long strings, KwKwK codes).
        long_rows = random_rows(rnd, 200, 100, 256)
        cases.append(("deferred clear", make_gif(200, 100, [
            dict(x=0, y=0, w=200, h=100, defer=True, pixels=long_rows)], g)))
        cases.append(("runs", make_gif(300, 50, [
            dict(x=0, y=0, w=300, h=50, mcs=2, pixels=[[1] * 300] * 25 + [[2, 3] * 150] * 25)],
            g[:12])))
        # Partial frames anywhere, past the canvas too, with transparency and disposal 2.
        for seed in range(6):
            r = random.Random(seed)
            cw, ch = r.randrange(4, 60), r.randrange(4, 40)
            frames = [dict(x=0, y=0, w=cw, h=ch, pixels=random_rows(r, cw, ch, 256))]
            tr = r.choice([None, 3])
            for k in range(4):
                fw, fh = r.randrange(1, cw + 4), r.randrange(1, ch + 4)
                fx, fy = r.randrange(0, cw + 2), r.randrange(0, ch + 2)
                frames.append(dict(x=fx, y=fy, w=fw, h=fh, delay=k * 3,
                                   dispose=r.choice([0, 1, 2]), transparent=tr,
                                   interlace=r.random() < 0.5,
                                   table=random_table(r, 16) if r.random() < 0.5 else None,
                                   pixels=random_rows(r, fw, fh, 16)))
            frames[0]["transparent"] = tr
            cases.append(("partial %d" % seed, make_gif(cw, ch, frames, g, background=5)))
        # A first frame that leaves part of the canvas empty.
        cases.append(("small first frame", make_gif(9, 8, [
            dict(x=2, y=3, w=4, h=3, pixels=random_rows(rnd, 4, 3, 256)),
            dict(x=5, y=1, w=4, h=4, delay=2, pixels=random_rows(rnd, 4, 4, 256))], g)))
        cases.append(("small transparent first frame", make_gif(9, 8, [
            dict(x=2, y=3, w=4, h=3, transparent=1, pixels=random_rows(rnd, 4, 3, 3)),
            dict(x=5, y=1, w=4, h=4, delay=2, pixels=random_rows(rnd, 4, 4, 256))], g)))
        for what, data in cases:
            for ptype in (1, 2):
                self.check(data, "%s type %d" % (what, ptype), ptype)

    def test_summary_and_loop(self):
        rows = [[0, 1], [1, 0]]
        data = make_gif(2, 2, [dict(x=0, y=0, w=2, h=2, delay=d, pixels=rows)
                               for d in (5, 0, 250)], [0] * 6, loop=3)
        code, lines, _ = run(data, 1)
        self.assertEqual(lines[0], "2 2 3 2550 0 2500 3 0")
        code, lines, _ = run(make_gif(2, 2, [dict(x=0, y=0, w=2, h=2, pixels=rows)], [0] * 6), 1)
        self.assertEqual(lines[0].split()[6], "1")  # no looping extension: played once


class RestorePrevious(unittest.TestCase):
    """Frames whose disposal is "restore to previous": the canvas under each comes back before
    the next frame, as in PIL's frames. Every frame names its disposal (PIL carries a frame's
    method over to later frames that name none), and the first frame is left, as animations
    over a first full frame do."""

    check = Frames.check

    def test_pil_written(self):
        rnd = random.Random(3)
        for i, (w, h) in enumerate([(1, 1), (9, 7), (40, 30), (320, 24), (101, 3)]):
            pal = random_table(rnd, 256)
            frames = []
            for k in range(5):
                im = Image.new("P", (w, h))
                im.putpalette(pal)
                im.putdata([v for row in random_rows(rnd, w, h, 16, runs=True) for v in row])
                if k > 0:
                    # A patch over the first frame: PIL writes it as a partial frame.
                    base = frames[0].copy()
                    x0, y0 = rnd.randrange(w), rnd.randrange(h)
                    base.paste(im.crop((x0, y0, min(w, x0 + 11), min(h, y0 + 6))), (x0, y0))
                    im = base
                frames.append(im)
            disposal = [1] + [rnd.choice([1, 2, 3, 3]) for _ in frames[1:]]
            for tr in (None, 2):
                out = io.BytesIO()
                kw = {"transparency": tr} if tr is not None else {}
                frames[0].save(out, "GIF", save_all=True, append_images=frames[1:],
                               duration=[20] * len(frames), loop=0, disposal=disposal, **kw)
                data = out.getvalue()
                self.assertIn(b"\x21\xf9\x04" + bytes([3 << 2 | (tr is not None)]), data)
                for ptype in (1, 2):
                    self.check(data, "PIL %dx%d tr=%s type %d" % (w, h, tr, ptype), ptype)

    def test_own_writer(self):
        g = random_table(random.Random(1), 256)
        for seed in range(8):
            r = random.Random(100 + seed)
            cw, ch = r.randrange(3, 50), r.randrange(3, 30)
            tr = r.choice([None, 4])
            frames = [dict(x=0, y=0, w=cw, h=ch, dispose=1, transparent=tr,
                           pixels=random_rows(r, cw, ch, 256))]
            largest = 0
            for k in range(6):
                fw, fh = r.randrange(1, cw + 4), r.randrange(1, ch + 4)
                fx, fy = r.randrange(0, cw + 2), r.randrange(0, ch + 2)
                dispose = r.choice([1, 2, 3, 3])
                if dispose == 3 and fx < cw and fy < ch:
                    largest = max(largest, min(fw, cw - fx) * min(fh, ch - fy))
                frames.append(dict(x=fx, y=fy, w=fw, h=fh, delay=k, dispose=dispose,
                                   transparent=tr, interlace=r.random() < 0.3,
                                   table=random_table(r, 16) if r.random() < 0.5 else None,
                                   pixels=random_rows(r, fw, fh, 16)))
            head = self.check(make_gif(cw, ch, frames, g, background=5), "seed %d" % seed)
            self.assertEqual(head[7], largest, "the largest saved area, seed %d" % seed)
        # Restores in a row, over each other, and a last frame restored when the loop starts
        # again on a frame that covers everything.
        rows = lambda v, w, h: [[v] * w for _ in range(h)]
        data = make_gif(6, 4, [
            dict(x=0, y=0, w=6, h=4, dispose=1, pixels=rows(1, 6, 4)),
            dict(x=1, y=1, w=3, h=2, dispose=3, pixels=rows(2, 3, 2)),
            dict(x=2, y=0, w=4, h=4, dispose=3, pixels=rows(3, 4, 4)),
            dict(x=0, y=2, w=9, h=9, dispose=3, pixels=rows(4, 9, 9)),
        ], g)
        head = self.check(data, "stacked")
        self.assertEqual(head[7], 16)


class Broken(unittest.TestCase):
    def test_refused_headers(self):
        good = make_gif(3, 2, [dict(x=0, y=0, w=3, h=2, pixels=[[0, 1, 2], [2, 1, 0]])],
                        [9] * 12)
        wide = bytearray(good)
        wide[6:8] = struct.pack("<H", 321)
        at_limit = bytearray(good)
        at_limit[6:8] = struct.pack("<H", 320)
        empty = bytearray(good)
        empty[8:10] = b"\0\0"
        for what, data, result in [
                ("empty file", b"", GIF_INPUT_ERROR),
                ("header cut", good[:10], GIF_INPUT_ERROR),
                ("table cut", good[:20], GIF_INPUT_ERROR),
                ("not a GIF", b"PNG89a" + good[6:], GIF_FORMAT),
                ("wider than 320", bytes(wide), GIF_TOO_WIDE),
                ("zero height", bytes(empty), GIF_FORMAT),
                ("no image", good[:25] + b"\x3b", GIF_NO_FRAMES)]:
            code, lines, _ = run(data, 1)
            self.assertEqual((code, lines[-1]), (1, "error %d" % result), what)
        code, lines, _ = run(bytes(at_limit), 1)
        self.assertEqual(code, 0, lines)

    def test_broken_data_stays_inside(self):
        rnd = random.Random(5)
        base = make_gif(40, 30, [
            dict(x=0, y=0, w=40, h=30, pixels=random_rows(rnd, 40, 30, 256)),
            dict(x=3, y=4, w=50, h=40, interlace=True, pixels=random_rows(rnd, 50, 40, 256))],
            random_table(rnd, 256))
        for cut in list(range(20, len(base), 37)) + [len(base) - 1]:
            code, lines, _ = run(base[:cut], 3)
            self.assertIn(code, (0, 1), cut)
            self.assertNotIn("outside", lines[-1], cut)
        for i in range(200):
            data = bytearray(base)
            for _ in range(rnd.randrange(1, 8)):
                data[rnd.randrange(13, len(data))] = rnd.randrange(256)
            code, lines, _ = run(bytes(data), 3, 1 + i % 2)
            self.assertIn(code, (0, 1), i)
            self.assertNotIn("outside", lines[-1], i)

    def test_bad_code_reports_bad_data(self):
        # Code size 2: clear (4), then code 7, which is not defined yet.
        data = make_gif(2, 1, [], [0] * 12)[:-1]
        data += b"\x2c" + struct.pack("<HHHH", 0, 0, 2, 1) + b"\0\x02\x01" + bytes([4 | 7 << 3])
        data += b"\0\x3b"
        code, lines, _ = run(data, 1)
        self.assertEqual((code, lines[1]), (0, "delay %d 0" % GIF_BAD_DATA))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
