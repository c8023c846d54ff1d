#!/usr/bin/python3
"""GIF decoding rate: lib/gif (bench/gif/gif_bench) beside PIL on the same generated files.

gif_bench.py [BUILD_DIR]   (default: build)

Three files from PIL: 320 x 240 noise (nothing to compress), 320 x 240 large flat areas with
partial later frames, and 64 x 64 frames. Rates are canvas pixels per second; PIL's is the time
to seek through every frame and load it. Reports only.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image

build = sys.argv[1] if len(sys.argv) > 1 else "build"
work = tempfile.mkdtemp(prefix="gif-bench-")
rnd = random.Random(1)
files = []
for name, (w, h), kind in [("noise", (320, 240), 0), ("flat", (320, 240), 1),
                           ("small", (64, 64), 0)]:
    frames = []
    for k in range(10):
        im = Image.new("P", (w, h))
        im.putpalette([rnd.randrange(256) for _ in range(768)])
        if kind == 0:
            im.putdata([rnd.randrange(256) for _ in range(w * h)])
        else:
            im.putdata([((x + 4 * k) // 40 + y // 30) % 8 if y < h // 2 or k == 0
                        else (x // 40 + y // 30) % 8 for y in range(h) for x in range(w)])
        frames.append(im)
    path = os.path.join(work, name + ".gif")
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=50, loop=0)
    files.append(path)

print(subprocess.run([os.path.join(build, "bench/gif/gif_bench")] + files, capture_output=True,
                     text=True).stdout, end="")
for path in files:
    im = Image.open(path)
    n, start, rounds = im.n_frames, time.perf_counter(), 0
    while time.perf_counter() - start < 0.5:
        for i in range(n):
            im.seek(i)
            im.load()
        rounds += 1
    seconds = time.perf_counter() - start
    print("PIL %s: %.1f Mpx/s" % (os.path.basename(path), rounds * n * im.size[0] * im.size[1]
                                  / seconds / 1e6))
shutil.rmtree(work)
