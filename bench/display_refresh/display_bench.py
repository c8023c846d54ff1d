#!/usr/bin/python3
"""Display refresh rates on the simulated SPI panel: frames per second of a full-screen redraw
and of a 16 x 16 sprite moving across a 240 x 135 panel, beside the bus's physical limit (bits
per second / bits per frame, where a frame is the pixels sent and their window and command
bytes), and the frames automatic refresh draws while the program moves the sprite.

display_bench.py [BUILD_DIR] [BAUDRATE ...]   (default: build, 24000000 and 62500000)

Runs the board with `kelpie run` and its control socket, and reports only.
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
rates = [int(r) for r in sys.argv[2:]] or [24000000, 62500000]
W, H = 240, 135

PROGRAM = """
import board, busdisplay, displayio, fourwire, microcontroller, time
P = microcontroller.pin
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=P.P_16, chip_select=P.P_17, baudrate=%d)
d = busdisplay.BusDisplay(bus, bytes([0x11, 0x80, 0x05, 0x29, 0x00]), width=240, height=135,
                          auto_refresh=False)
root = displayio.Group()
bg = displayio.Bitmap(240, 135, 2)
pal = displayio.Palette(2)
pal[0] = 0x000080
pal[1] = 0xFFFF00
root.append(displayio.TileGrid(bg, pixel_shader=pal))
s = displayio.Bitmap(16, 16, 2)
s.fill(1)
sprite = displayio.TileGrid(s, pixel_shader=pal, x=0, y=60)
root.append(sprite)
d.root_group = root
d.refresh()
n = 0
t = time.monotonic()
while time.monotonic() - t < 2:
    pal[0] = 0x000080 + (n & 1)   # every pixel changes colour: a full redraw
    d.refresh()
    n += 1
full = n / (time.monotonic() - t)
print("full", full)
input()
n = 0
t = time.monotonic()
while time.monotonic() - t < 2:
    sprite.x = (sprite.x + 1) %% 224
    d.refresh()
    n += 1
print("sprite", n / (time.monotonic() - t), n)
input()
d.auto_refresh = True
n = 0
t = time.monotonic()
while time.monotonic() - t < 2:
    sprite.x = (sprite.x + 1) %% 224
    time.sleep(0.002)
    n += 1
print("auto", n / (time.monotonic() - t))
input()
"""


def stats(sock):
    sock.sendall(b"stats\n")
    reply = b""
    while not reply.endswith(b"\n"):
        reply += sock.recv(100)
    words = reply.split()
    return int(words[2]), int(words[4])


print("%-12s %-28s %12s %12s" % ("baud rate", "refresh", "frames/s", "bus limit"))
for baud in rates:
    work = tempfile.mkdtemp(prefix="display-bench-")
    code, dev, ctl = (os.path.join(work, n) for n in ("code.py", "dev.toml", "control"))
    with open(code, "w") as f:
        f.write(PROGRAM % baud)
    with open(dev, "w") as f:
        f.write('[[spi]]\nkind = "panel"\ncs = "P_17"\ndc = "P_16"\nwidth = %d\nheight = %d\n'
                % (W, H))
    proc = subprocess.Popen([os.path.join(build, "kelpie"), "run", code, "--devices", dev,
                             "--control", ctl], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    sock = socket.socket(socket.AF_UNIX)
    for _ in range(200):
        try:
            sock.connect(ctl)
            break
        except OSError:
            time.sleep(0.02)
    full = float(proc.stdout.readline().split()[1])
    pixels0, _ = stats(sock)
    proc.stdin.write(b"\n")
    proc.stdin.flush()
    line = proc.stdout.readline().split()
    sprite, frames = float(line[1]), int(line[2])
    pixels1, writes1 = stats(sock)
    proc.stdin.write(b"\n")
    proc.stdin.flush()
    moves = float(proc.stdout.readline().split()[1])
    _, writes2 = stats(sock)
    proc.stdin.write(b"\n")
    proc.stdin.flush()
    proc.wait()
    sock.close()
    # Per sub-rectangle of a refresh: column and row commands with 4 address bytes each, the
    # memory-write command. A full redraw of 240-pixel rows goes out a row at a time.
    full_bits = (W * H * 2 + H * 11) * 8
    per_frame = (pixels1 - pixels0) / max(frames, 1)
    sprite_rows = 16
    sprite_bits = (per_frame * 2 + sprite_rows * 11) * 8
    print("%-12d %-28s %12.1f %12.1f" % (baud, "full screen", full, baud / full_bits))
    print("%-12d %-28s %12.1f %12.1f" % (baud, "sprite (%d px/frame)" % per_frame, sprite,
                                         baud / sprite_bits))
    # Automatic refresh: the sprite moved every 2 ms; each frame is two writes (the 17 x 16
    # union fills more than one buffer).
    print("%-12d %-28s %12.1f %12s" % (baud, "auto refresh (native 60)", (writes2 - writes1) / 2 / 2,
                                       "%.0f moves/s" % moves))
