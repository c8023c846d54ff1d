#!/usr/bin/python3
"""JPEG decoding rate: lib/jpeg (jpeg_bench, 32-bit host build) beside Debian's djpeg
(libjpeg-turbo, 64-bit with SIMD) on the same files, at each scale. Reports; never fails.

    /usr/bin/python3 bench/jpeg/jpeg_bench.py [BUILD_DIR]
"""
import io
import os
import random
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageFilter

build = sys.argv[1] if len(sys.argv) > 1 else "build"
bench = os.path.join(build, "bench", "jpeg", "jpeg_bench")


def photo_like(w, h):
    rnd = random.Random(1)
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255) // w, (y * 255) // h, rnd.randrange(256))
    return img.filter(ImageFilter.GaussianBlur(2))


def djpeg_rate(path, scale, pixels):
    args = ["djpeg", "-ppm", "-outfile", os.devnull]
    if scale:
        args[1:1] = ["-scale", "1/%d" % (1 << scale)]
    runs, start = 0, time.perf_counter()
    while time.perf_counter() - start < 1.0:
        subprocess.run(args + [path], check=True)
        runs += 1
    return pixels * runs / (time.perf_counter() - start)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for (w, h), sub in (((320, 240), 2), ((1280, 720), 2), ((1280, 720), 0)):
            path = os.path.join(tmp, "img.jpg")
            photo_like(w, h).save(path, "JPEG", quality=80, subsampling=sub)
            for scale in (0, 1, 3):
                pixels = ((w + (1 << scale) - 1) >> scale) * ((h + (1 << scale) - 1) >> scale)
                out = subprocess.run([bench, path, str(scale)], capture_output=True, text=True,
                                     check=True).stdout.splitlines()
                ours = float(out[0].split()[1])
                theirs = djpeg_rate(path, scale, pixels)
                print("%4dx%-4d %s scale 1/%d: lib/jpeg %6.1f Mpx/s  djpeg %6.1f Mpx/s "
                      "(with process start)" % (w, h, "4:2:0" if sub == 2 else "4:4:4",
                                                 1 << scale, ours / 1e6, theirs / 1e6))
        print(out[2])


if __name__ == "__main__":
    main()
