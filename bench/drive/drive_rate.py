# The drive as a program sees it in the simulator: sequential write and read rates of a 4 MiB
# file in 4 KiB and 512-byte pieces. Run: build/kelpie run bench/drive/drive_rate.py
import os
import storage
import time

storage.remount("/", readonly=False)
SIZE = 4 * 1024 * 1024


def now():
    return time.monotonic_ns() / 1e9 if hasattr(time, "monotonic_ns") else time.monotonic()


for piece in (4096, 512):
    chunk = bytes(i & 255 for i in range(piece))
    t = now()
    with open("/rate.bin", "wb") as f:
        for _ in range(SIZE // piece):
            f.write(chunk)
    tw = max(now() - t, 1e-3)
    buf = bytearray(piece)
    t = now()
    with open("/rate.bin", "rb") as f:
        while f.readinto(buf):
            pass
    tr = max(now() - t, 1e-3)
    os.remove("/rate.bin")
    print("%4d-byte pieces: write %6d KiB/s, read %6d KiB/s" % (piece, int(SIZE / 1024 / tw),
                                                                int(SIZE / 1024 / tr)))
