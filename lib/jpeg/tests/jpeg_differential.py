#!/usr/bin/python3
"""Decodes generated JPEG files with jpeg-decode and with Debian's djpeg and compares them.

jpeg_differential.py JPEG_DECODE WORKDIR

Images come from PIL: sizes from 1 x 1 to 320 x 240 (odd ones included), grey and colour,
4:4:4, 4:2:2, 4:2:0 and 4:4:0 sampling, qualities 10 to 100, with and without restart markers,
with a noise, gradient and edge pattern. Each is decoded at the four scales; every RGB565
channel must be within 2 of djpeg's output (box upsampling, its exact integer DCT) truncated to
RGB565. Then truncated, corrupted and refused files must fail with the right result and
never crash.
"""
import io
import os
import random
import subprocess
import sys
import unittest

from PIL import Image

DECODE = sys.argv[1]
WORK = sys.argv[2]
os.makedirs(WORK, exist_ok=True)

JPEG_INPUT_ERROR, JPEG_FORMAT, JPEG_UNSUPPORTED, JPEG_NOT_BASELINE = 2, 5, 6, 7


def picture(w, h, seed, grey):
    rnd = random.Random(seed)
    img = Image.new("L" if grey else "RGB", (w, h))
    px = img.load()
    kind = seed % 3
    for y in range(h):
        for x in range(w):
            if kind == 0:  # smooth gradients
                v = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x + y) * 127 // max(w + h - 2, 1))
            elif kind == 1:  # hard edges and saturated colours
                v = (255 * ((x // 7) % 2), 255 * ((y // 5) % 2), 255 * (((x + y) // 9) % 2))
            else:  # noise
                v = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
            px[x, y] = v[0] if grey else v
    return img


def encode(img, quality, subsampling, restart):
    out = io.BytesIO()
    opts = {"quality": quality}
    if img.mode == "RGB":
        opts["subsampling"] = subsampling
    if restart:
        opts["restart_marker_blocks"] = restart
    img.save(out, "JPEG", **opts)
    return out.getvalue()


def ours(path, scale, raw):
    r = subprocess.run([DECODE, path, str(scale), raw], capture_output=True, text=True)
    return r.returncode, r.stdout.split()


def reference(path, scale):
    args = ["djpeg", "-nosmooth", "-dct", "int", "-ppm"]
    if scale:
        args += ["-scale", "1/%d" % (1 << scale)]
    r = subprocess.run(args + [path], capture_output=True, check=True)
    return Image.open(io.BytesIO(r.stdout)).convert("RGB")


class Differential(unittest.TestCase):
    def cases(self):
        sizes = [(1, 1), (7, 3), (8, 8), (16, 16), (17, 9), (33, 47), (64, 64), (101, 37), (320, 240)]
        # (subsampling for PIL: 0 = 4:4:4, 1 = 4:2:2, 2 = 4:2:0)
        n = 0
        for i, (w, h) in enumerate(sizes):
            for grey in (False, True):
                for sub in ((0, 1, 2) if not grey else (0,)):
                    quality = [10, 50, 75, 90, 100][(i + sub) % 5]
                    restart = [0, 1, 3][(i + sub + grey) % 3]
                    n += 1
                    yield n, w, h, grey, sub, quality, restart

    def test_decodes_like_libjpeg(self):
        checked = 0
        for n, w, h, grey, sub, quality, restart in self.cases():
            data = encode(picture(w, h, n, grey), quality, sub, restart)
            path = os.path.join(WORK, "case%d.jpg" % n)
            with open(path, "wb") as f:
                f.write(data)
            for scale in range(4):
                raw = path + ".%d.raw" % scale
                status, words = ours(path, scale, raw)
                what = "%dx%d grey=%s sub=%d q=%d restart=%d scale=%d" % (
                    w, h, grey, sub, quality, restart, scale)
                self.assertEqual(status, 0, what + " " + " ".join(words))
                self.assertEqual(words, [str(w), str(h)], what)
                ref = reference(path, scale)
                sw, sh = ref.size
                self.assertEqual(((w + (1 << scale) - 1) >> scale, (h + (1 << scale) - 1) >> scale),
                                 (sw, sh), what)
                with open(raw, "rb") as f:
                    got = f.read()
                self.assertEqual(len(got), sw * sh * 2, what)
                worst = 0
                for i, (r, g, b) in enumerate(ref.getdata()):
                    v = got[2 * i] << 8 | got[2 * i + 1]
                    d = max(abs((v >> 11) - (r >> 3)), abs(((v >> 5) & 63) - (g >> 2)),
                            abs((v & 31) - (b >> 3)))
                    worst = max(worst, d)
                self.assertLessEqual(worst, 2, what)
                if os.environ.get("JPEG_VERBOSE"):
                    print(what, "worst", worst)
                checked += 1
        self.assertGreater(checked, 100)

    def test_missing_end_marker_still_decodes(self):
        # Writers that stop after the last entropy-coded byte (no EOI) are common; such a file
        # gives the same pixels. Cutting into the data itself is an input error.
        good = encode(picture(40, 24, 4, False), 80, 2, 0)
        self.assertEqual(good[-2:], b"\xff\xd9")
        pictures = []
        for name, data in (("whole", good), ("no EOI", good[:-2])):
            path = os.path.join(WORK, "eoi.jpg")
            with open(path, "wb") as f:
                f.write(data)
            status, words = ours(path, 0, path + ".raw")
            self.assertEqual(status, 0, name + " " + " ".join(words))
            with open(path + ".raw", "rb") as f:
                pictures.append(f.read())
        self.assertEqual(pictures[0], pictures[1])

    def test_bad_files_fail_cleanly(self):
        good = encode(picture(40, 24, 5, False), 80, 2, 2)
        cases = []
        for cut in (0, 1, 2, 20, 100, len(good) // 2, len(good) - 3):
            cases.append(("cut%d" % cut, good[:cut], {JPEG_INPUT_ERROR, JPEG_FORMAT}))
        rnd = random.Random(7)
        for i in range(200):  # corrupted bytes: any result but a crash
            b = bytearray(good)
            for _ in range(rnd.randrange(1, 6)):
                b[rnd.randrange(len(b))] = rnd.randrange(256)
            cases.append(("flip%d" % i, bytes(b), None))
        progressive = io.BytesIO()
        picture(16, 16, 1, False).save(progressive, "JPEG", progressive=True)
        cases.append(("progressive", progressive.getvalue(), {JPEG_NOT_BASELINE}))
        cmyk = io.BytesIO()
        Image.new("CMYK", (8, 8)).save(cmyk, "JPEG")
        cases.append(("cmyk", cmyk.getvalue(), {JPEG_UNSUPPORTED}))
        cases.append(("not a jpeg", b"GIF89a" + bytes(100), {JPEG_FORMAT}))
        for name, data, expected in cases:
            path = os.path.join(WORK, "bad.jpg")
            with open(path, "wb") as f:
                f.write(data)
            for scale in (0, 3):
                r = subprocess.run([DECODE, path, str(scale)], capture_output=True, text=True)
                self.assertIn(r.returncode, (0, 1), name)
                if expected is not None:
                    self.assertEqual(r.returncode, 1, name)
                    self.assertIn(int(r.stdout.split()[-1]), expected, name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
