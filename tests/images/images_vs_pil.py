#!/usr/bin/python3
"""The board's image classes against PIL.

images_vs_pil.py KELPIE [JPEG_DECODE]

One board run per check, over a host directory as its drive: the host puts input files there,
the program writes its results there, and PIL judges them.
- GifWriter: frames of every colour space, plain and dithered, read back by PIL with the pixels
  the writer's fixed table gives and the delays given.
- OnDiskGif: files PIL writes, played on the board; each frame's bitmap equals PIL's frame in
  RGB565 with bytes exchanged wherever PIL's frame is opaque, also for frames whose disposal is
  "restore to previous"; a file whose saved area does not fit fails with MemoryError.
- JpegDecoder: files PIL writes (odd sizes, every subsampling, grey) decoded at every scale and
  through a clip at an offset land exactly as lib/jpeg's own tool puts them (jpeg-decode).
"""
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

from PIL import Image

KELPIE = sys.argv[1]
warnings.simplefilter("ignore", ResourceWarning)  # PIL keeps files open
JPEG_DECODE = sys.argv[2] if len(sys.argv) > 2 else None
RB_BAYER = [0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21]
G_BAYER = [0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10]
SPACES = ["L8", "RGB565", "RGB565_SWAPPED", "BGR565", "BGR565_SWAPPED"]


def board(drive, program):
    with open(os.path.join(drive, "prog.py"), "w") as f:
        f.write("import storage\nstorage.remount('/', readonly=False)\n" + program)
    r = subprocess.run([KELPIE, "run", os.path.join(drive, "prog.py"), "--drive", drive],
                       capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError(r.stdout + r.stderr)
    return r.stdout


def table(space):
    out = []
    for i in range(128):
        if space == "L8":
            v = (255 * i + 63) // 127
            out.append((v, v, v))
            continue
        top, g, bottom = (255 * (i >> 5) + 1) // 3, (255 * ((i >> 2) & 7) + 3) // 7, \
            (255 * (i & 3) + 1) // 3
        out.append((bottom, g, top) if space.startswith("BGR") else (top, g, bottom))
    return out


def index(space, raw, x, y, dither):
    if space == "L8":
        return raw >> 1
    p = raw
    if not dither:
        return ((p >> 14) << 5) | (((p >> 8) & 7) << 2) | ((p >> 3) & 3)
    r = max(0, ((p >> 8) & 0xF8) - RB_BAYER[(x % 4) * 4 + y % 4])
    g = max(0, ((p >> 3) & 0xFC) - G_BAYER[(x % 4) * 4 + (y + 2) % 4])
    b = max(0, ((p << 3) & 0xFF) - RB_BAYER[((x + 2) % 4) * 4 + y % 4])
    return ((r >> 6) << 5) | ((g >> 5) << 2) | (b >> 6)


class Images(unittest.TestCase):
    def setUp(self):
        self.drive = tempfile.mkdtemp(prefix="kelpie-images-")
        with open(os.path.join(self.drive, "settings.toml"), "w") as f:
            f.write("SELKIE_SAFE_MODE_DELAY = 0\n")

    def tearDown(self):
        shutil.rmtree(self.drive)

    def test_written_gifs_read_back(self):
        rnd = random.Random(3)
        cases = []
        prog = "import displayio, gifio\n"
        for n, space in enumerate(SPACES):
            for dither in (False, True):
                w, h = rnd.randrange(1, 70), rnd.randrange(1, 40)
                depth = 1 if space == "L8" else 2
                frames = [bytes(rnd.randrange(256) for _ in range(w * h * depth))
                          for _ in range(3)]
                # Quarters and hundredths that single precision holds exactly enough.
                delays = [rnd.choice([0.01, 0.02, 0.5, 0.75, 1.25, 2.5, 10.0]) for _ in frames]
                name = "w%d_%d" % (n, dither)
                for k, data in enumerate(frames):
                    with open(os.path.join(self.drive, "%s_%d.raw" % (name, k)), "wb") as f:
                        f.write(data)
                prog += ("with gifio.GifWriter('/%s.gif', %d, %d, displayio.Colorspace.%s, "
                         "dither=%s) as g:\n" % (name, w, h, space, dither))
                for k, d in enumerate(delays):
                    prog += "    g.add_frame(open('/%s_%d.raw', 'rb').read(), %r)\n" % (name, k, d)
                cases.append((name, space, dither, w, h, frames, delays))
        board(self.drive, prog)
        for name, space, dither, w, h, frames, delays in cases:
            im = Image.open(os.path.join(self.drive, name + ".gif"))
            self.assertEqual((im.size, im.n_frames, im.info.get("loop")), ((w, h), 3, 0), name)
            colours = table(space)
            for k, data in enumerate(frames):
                im.seek(k)
                self.assertEqual(im.info["duration"], round(delays[k] * 100) * 10, (name, k))
                got = list(im.convert("RGB").getdata())
                for i, px in enumerate(got):
                    x, y = i % w, i // w
                    if space == "L8":
                        raw = data[i]
                    elif space.endswith("SWAPPED"):
                        raw = data[2 * i] << 8 | data[2 * i + 1]
                    else:
                        raw = data[2 * i] | data[2 * i + 1] << 8
                    want = colours[index(space, raw, x, y, dither)]
                    self.assertEqual(px, want, (name, k, x, y))

    def test_pil_gifs_played(self):
        rnd = random.Random(9)
        names = []
        for n, (w, h) in enumerate([(1, 1), (17, 9), (64, 48), (320, 20)]):
            pal = [rnd.randrange(256) for _ in range(768)]
            frames = []
            for k in range(3):
                im = Image.new("P", (w, h))
                im.putpalette(pal)
                im.putdata([rnd.randrange(1 << (2 + n * 2)) for _ in range(w * h)])
                if k:
                    base = frames[-1].copy()
                    base.paste(im.crop((0, 0, w // 2 + 1, h // 2 + 1)), (w // 3, h // 3))
                    im = base
                frames.append(im)
            for tr in (None, 1):
                name = "p%d_%s.gif" % (n, tr)
                kw = {"transparency": tr} if tr is not None else {}
                frames[0].save(os.path.join(self.drive, name), save_all=True,
                               append_images=frames[1:], duration=[40, 80, 120], loop=0, **kw)
                names.append(name)
        prog = "import gifio\n"
        for name in names:
            prog += ("g = gifio.OnDiskGif('/%s')\nprint(g.frame_count, g.duration)\n"
                     "for k in range(4):\n"
                     "    d = g.next_frame()\n"
                     "    print(d)\n"
                     "    with open('/%s.%%d' %% k, 'wb') as f:\n        f.write(g.bitmap)\n"
                     "g.deinit()\n" % (name, name))
        out = board(self.drive, prog).split("\n")
        for i, name in enumerate(names):
            self.assertEqual(out[5 * i:5 * i + 5], ["3 0.24", "0.04", "0.08", "0.12", "0.04"])
            self.frames_match(name, 4)

    def opaque_pixels(self, name, suffix, depth, played):
        """For each of the first PLAYED frames the board wrote to NAME.SUFFIX0, NAME.SUFFIX1, ...
        (DEPTH bytes a pixel, rows padded to words): (k, x, y, (r, g, b), the dump, the pixel's
        offset in it) wherever PIL's frame k is opaque."""
        im = Image.open(os.path.join(self.drive, name))
        w, h = im.size
        stride = (w * depth + 3) // 4 * 4
        for k in range(played):
            im.seek(k % im.n_frames)
            ref = im.convert("RGBA")
            with open(os.path.join(self.drive, "%s.%s%d" % (name, suffix, k)), "rb") as f:
                raw = f.read()
            for y in range(h):
                for x in range(w):
                    r, g, b, a = ref.getpixel((x, y))
                    if a:
                        yield k, x, y, (r, g, b), raw, y * stride + depth * x

    def frames_match(self, name, played):
        """The bitmaps the board wrote to NAME.0, NAME.1, ... equal PIL's frames (in RGB565
        with bytes exchanged) wherever those are opaque."""
        for k, x, y, (r, g, b), raw, at in self.opaque_pixels(name, "", 2, played):
            v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
            self.assertEqual(raw[at] << 8 | raw[at + 1], v, (name, k, x, y))

    def test_restore_previous_played(self):
        # Frames over a first full frame, most with disposal "restore to previous": what each
        # covered comes back before the next one, as in PIL's frames (every frame names its
        # disposal; PIL carries one over to frames that name none).
        rnd = random.Random(12)
        names = []
        for n, (w, h) in enumerate([(17, 9), (64, 48)]):
            pal = [rnd.randrange(256) for _ in range(768)]
            frames = []
            for k in range(5):
                im = Image.new("P", (w, h))
                im.putpalette(pal)
                im.putdata([rnd.randrange(16) for _ in range(w * h)])
                if k:
                    base = frames[0].copy()
                    x0, y0 = rnd.randrange(w // 2), rnd.randrange(h // 2)
                    base.paste(im.crop((x0, y0, x0 + w // 2, y0 + h // 2)), (x0, y0))
                    im = base
                frames.append(im)
            for tr in (None, 1):
                name = "r%d_%s.gif" % (n, tr)
                kw = {"transparency": tr} if tr is not None else {}
                frames[0].save(os.path.join(self.drive, name), save_all=True,
                               append_images=frames[1:], duration=20, loop=0,
                               disposal=[1, 3, 3, 2, 3], **kw)
                names.append(name)
        prog = "import gifio\n"
        for name in names:
            prog += ("g = gifio.OnDiskGif('/%s')\n"
                     "for k in range(6):\n"
                     "    g.next_frame()\n"
                     "    with open('/%s.%%d' %% k, 'wb') as f:\n        f.write(g.bitmap)\n"
                     "g.deinit()\n" % (name, name))
            # With a palette the bitmap holds indices: the restored ones are the frame's too.
            prog += ("g = gifio.OnDiskGif('/%s', use_palette=True)\n"
                     "for k in range(6):\n"
                     "    g.next_frame()\n"
                     "    with open('/%s.p%%d' %% k, 'wb') as f:\n        f.write(g.bitmap)\n"
                     "g.deinit()\n" % (name, name))
        board(self.drive, prog)
        for name in names:
            self.frames_match(name, 6)
            pal = Image.open(os.path.join(self.drive, name)).getpalette()
            for k, x, y, rgb, raw, at in self.opaque_pixels(name, "p", 1, 6):
                i = raw[at]
                self.assertEqual(tuple(pal[3 * i:3 * i + 3]), rgb, (name, "palette", k, x, y))

    def test_restore_previous_out_of_memory(self):
        # The canvas under the largest "restore to previous" frame is kept from the opening on:
        # when there is no room for it, the opening fails with MemoryError (and a program can go
        # on), while the same file without such frames still opens.
        rnd = random.Random(2)
        frames = []
        for k in range(2):
            im = Image.new("P", (320, 90))
            im.putpalette([rnd.randrange(256) for _ in range(768)])
            im.putdata([rnd.randrange(4) for _ in range(320 * 90)])
            frames.append(im)
        for d in (1, 3):
            frames[0].save(os.path.join(self.drive, "m%d.gif" % d), save_all=True,
                           append_images=frames[1:], disposal=[1, d], duration=10)
        prog = ("import gc, gifio\n"
                "def opens(name):\n"
                "    try:\n"
                "        g = gifio.OnDiskGif(name)\n"
                "        g.next_frame()\n"
                "        g.deinit()\n"
                "        return 'ok'\n"
                "    except MemoryError as e:\n"
                "        return str(e)\n"
                "print(opens('/m3.gif'))\n"
                "for kib in range(0, 120, 2):\n"
                "    gc.collect()\n"
                "    fill = bytearray(kib * 1024)\n"
                "    plain, restoring = opens('/m1.gif'), opens('/m3.gif')\n"
                "    fill = None\n"
                "    if plain == 'ok' and restoring != 'ok':\n"
                "        print(restoring)\n"
                "        break\n"
                "gc.collect()\n"
                "print(opens('/m3.gif'))\n")
        self.assertEqual(board(self.drive, prog).split("\n")[:3],
                         ["ok", "memory allocation failed, allocating 57600 bytes", "ok"])

    def test_jpeg_blocks_land_exactly(self):
        # Every block lands where lib/jpeg's own tool puts it, at every scale, also for widths
        # that are no multiple of the block width, and through a clip at an offset.
        if not JPEG_DECODE:
            self.skipTest("no jpeg-decode")
        rnd = random.Random(4)
        cases = []
        for n, (w, h, sub) in enumerate([(101, 37, 2), (17, 9, 1), (64, 64, 0), (120, 72, 2),
                                         (33, 18, None)]):
            im = Image.new("L" if sub is None else "RGB", (w, h))
            im.putdata([rnd.randrange(256) if sub is None else
                        (rnd.randrange(256), (x * 7) & 255, (y * 5) & 255)
                        for y in range(h) for x in range(w)])
            kw = {} if sub is None else {"subsampling": sub}
            name = "j%d.jpg" % n
            im.save(os.path.join(self.drive, name), "JPEG", quality=80, **kw)
            cases.append((name, w, h))
        prog = "import displayio, jpegio\nd = jpegio.JpegDecoder()\n"
        for name, w, h in cases:
            for scale in range(4):
                sw, sh = (w + (1 << scale) - 1) >> scale, (h + (1 << scale) - 1) >> scale
                prog += ("d.open('/%s')\nb = None\nb = displayio.Bitmap(%d, %d, 65536)\n"
                         "d.decode(b, scale=%d)\n"
                         "with open('/%s.%d', 'wb') as f:\n    f.write(b)\n"
                         % (name, sw, sh, scale, name, scale))
            prog += ("d.open('/%s')\nb = None\nb = displayio.Bitmap(%d, %d, 65536)\n"
                     "d.decode(b, x=3, y=2, x1=5, y1=4, x2=%d, y2=%d)\n"
                     "with open('/%s.clip', 'wb') as f:\n    f.write(b)\n"
                     % (name, w + 3, h + 2, w - 1, h - 2, name))
        board(self.drive, prog)
        for name, w, h in cases:
            path = os.path.join(self.drive, name)
            for scale in range(4):
                sw, sh = (w + (1 << scale) - 1) >> scale, (h + (1 << scale) - 1) >> scale
                ref = os.path.join(self.drive, "ref")
                subprocess.run([JPEG_DECODE, path, str(scale), ref], check=True,
                               capture_output=True)
                with open(ref, "rb") as f:
                    want = f.read()
                with open("%s.%d" % (path, scale), "rb") as f:
                    got = f.read()
                stride = (sw * 2 + 3) // 4 * 4
                for y in range(sh):
                    self.assertEqual(got[y * stride:y * stride + 2 * sw],
                                     want[y * 2 * sw:(y + 1) * 2 * sw], (name, scale, y))
                if scale == 0:
                    with open(path + ".clip", "rb") as f:
                        clip = f.read()
                    stride = ((w + 3) * 2 + 3) // 4 * 4
                    for y in range(h + 2):
                        row = clip[y * stride:y * stride + 2 * (w + 3)]
                        for x in range(w + 3):
                            inside = 3 <= x < 3 + w - 6 and 2 <= y < 2 + h - 6
                            v = row[2 * x:2 * x + 2]
                            if inside:
                                sx, sy = x - 3 + 5, y - 2 + 4
                                self.assertEqual(v, want[2 * (sy * w + sx):2 * (sy * w + sx) + 2],
                                                 (name, "clip", x, y))
                            else:
                                self.assertEqual(v, b"\0\0", (name, "clip", x, y))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
