"""Bus displays on simulated panels: scenes drawn through FourWire and BusDisplay compared pixel
by pixel with pictures computed here from the scene, partial refresh measured with the panel's
pixel counter, the console display after a run, and the argument and sequence checks."""
import contextlib
import os
import subprocess
import tempfile
import textwrap
import time
import unittest

import reference_panels as ref
from board import CTRL_D, KELPIE, PRESS_ANY_KEY, Board, quick_drive
from parts import Control, devices_file, pin_trace, socket_path
from test_pins import run

W, H = 240, 135  # the panel's glass


def read_png(path):
    """(width, height, [(r, g, b), ...] row by row) of an 8-bit RGB or grey PNG file."""
    width, height, rows = ref.read_png(path)
    return width, height, [px for row in rows for px in row]


@contextlib.contextmanager
def controlled(code, devices):
    """Runs code on a board with devices and a control socket; yields (proc, ctl). A board still
    running at the end is killed."""
    sock = socket_path()
    proc = subprocess.Popen([KELPIE, "run", code, "--devices", devices, "--control", sock],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        ctl = Control(sock)
        yield proc, ctl
        ctl.close()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def finish(proc):
    """Lets the program past its last input(); (stdout, stderr) once it ended."""
    proc.stdin.write(b"\n")
    proc.stdin.flush()
    return proc.communicate(timeout=20)


def panel(name, png, **keys):
    """A [[spi]] panel entry on cs P_17, dc P_16, reset P_20."""
    lines = ['[[spi]]', 'kind = "panel"', 'name = "%s"' % name, 'cs = "P_17"', 'dc = "P_16"',
             'reset = "P_20"', 'png = "%s"' % png]
    lines += ["%s = %s" % (k, v) for k, v in keys.items()]
    return "\n".join(lines) + "\n"


SETUP = """
import board, busdisplay, displayio, fourwire, microcontroller
P = microcontroller.pin
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=P.P_16, chip_select=P.P_17, reset=P.P_20,
                        baudrate=24000000)
# software reset 150 ms, sleep out 500 ms, 16-bit pixels, display on
INIT = bytes([0x01, 0x80, 0x96, 0x11, 0x80, 0xFF, 0x3A, 0x01, 0x55, 0x29, 0x80, 0x0A])
"""

# The scene: a background colour, a bitmap whose palette entry 0 is transparent, and a group
# scaled by 3 holding a small bitmap.
SCENE = """
def scene(width, height):
    root = displayio.Group()
    bg = displayio.Bitmap(width, height, 1)
    bgp = displayio.Palette(1)
    bgp[0] = 0x204060
    root.append(displayio.TileGrid(bg, pixel_shader=bgp))
    sprite = displayio.Bitmap(20, 10, 3)
    for x in range(20):
        for y in range(10):
            sprite[x, y] = (x + y) % 3
    sp = displayio.Palette(3)
    sp[0] = 0xFFFFFF
    sp.make_transparent(0)
    sp[1] = 0xFF8000
    sp[2] = 0x00FF40
    root.append(displayio.TileGrid(sprite, pixel_shader=sp, x=30, y=40))
    big = displayio.Group(scale=3, x=100, y=20)
    tiny = displayio.Bitmap(4, 4, 2)
    for i in range(4):
        tiny[i, i] = 1
    tp = displayio.Palette(2)
    tp[0] = 0x0000FF
    tp[1] = 0xFFFF00
    big.append(displayio.TileGrid(tiny, pixel_shader=tp))
    root.append(big)
    return root
"""


def scene_colour(x, y):
    """The colour (0xRRGGBB) of the scene at logical pixel (x, y)."""
    if 100 <= x < 112 and 20 <= y < 32:
        i, j = (x - 100) // 3, (y - 20) // 3
        return 0xFFFF00 if i == j else 0x0000FF
    if 30 <= x < 50 and 40 <= y < 50:
        v = (x - 30 + y - 40) % 3
        if v:
            return {1: 0xFF8000, 2: 0x00FF40}[v]
    return 0x204060


def rgb565(c):
    """What a 16-bit panel shows for colour c."""
    r, g, b = c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF
    r5, g6, b5 = r >> 3, g >> 2, b >> 3
    return (r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2)


def grey(c):
    r, g, b = c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF
    v = (19 * r + 182 * g + 54 * b) // 255
    return (v, v, v)


def logical(native_x, native_y, rotation, width=W, height=H):
    """The logical pixel a native pixel of a width x height glass shows at a rotation: 90 turns
    the picture a quarter clockwise."""
    if rotation == 0:
        return native_x, native_y
    if rotation == 90:
        return native_y, width - 1 - native_x
    if rotation == 180:
        return width - 1 - native_x, height - 1 - native_y
    return height - 1 - native_y, native_x


def expected(rotation, colour=rgb565, width=W, height=H):
    return width, height, [colour(scene_colour(*logical(nx, ny, rotation, width, height)))
                           for ny in range(height) for nx in range(width)]


class Scenes(unittest.TestCase):
    def assert_picture(self, png, want):
        width, height, got = read_png(png)
        self.assertEqual((width, height), want[:2])
        wrong = [(i % width, i // width, g, w) for i, (g, w) in enumerate(zip(got, want[2]))
                 if g != w]
        self.assertEqual(wrong[:5], [], "%d pixels differ" % len(wrong))

    def draw(self, devices, program):
        status, out, err = run(SETUP + SCENE + textwrap.dedent(program), "--devices",
                               devices_file(devices))
        self.assertEqual((status, err), (0, ""), out)
        return out

    def test_rotations_and_offsets(self):
        # The glass sits at column 40, row 53 of a 240x320 frame memory: colstart and rowstart
        # must bring the window there, at every rotation.
        d = tempfile.mkdtemp(prefix="kelpie-display-")
        for rotation in (0, 90, 180, 270):
            with self.subTest(rotation=rotation):
                png = os.path.join(d, "r%d.png" % rotation)
                w, h = (W, H) if rotation in (0, 180) else (H, W)
                out = self.draw(panel("tft", png, width=W, height=H, ram_width=320,
                                      ram_height=240, col_offset=40, row_offset=53), """
                    d = busdisplay.BusDisplay(bus, INIT, width=%d, height=%d, rotation=%d,
                                              colstart=40, rowstart=53, auto_refresh=False)
                    d.root_group = scene(d.width, d.height)
                    print(d.refresh(), d.width, d.height)
                    """ % (w, h, rotation))
                self.assertEqual(out, "True %d %d\n" % (w, h))
                self.assert_picture(png, expected(rotation))

    def test_scene_kept_alive_by_the_display_alone(self):
        # Only the display slot (outside the heap) refers to the scene; a collection and new
        # allocations must leave it whole.
        png = os.path.join(tempfile.mkdtemp(prefix="kelpie-display-"), "gc.png")
        self.draw(panel("tft", png, width=W, height=H), """
            import gc
            d = busdisplay.BusDisplay(bus, INIT, width=240, height=135, auto_refresh=False)
            def show():
                d.root_group = scene(240, 135)
            show()
            def churn(n):  # overwrites the stack the scene was built on
                return churn(n - 1) + 1 if n else 0
            churn(20)
            gc.collect()
            junk = [bytearray(b"\x55" * 64) for i in range(1000)]
            d.refresh()
            """)
        self.assert_picture(png, expected(0))

    def test_single_byte_bounds(self):
        # A controller with one-byte window addresses.
        png = os.path.join(tempfile.mkdtemp(prefix="kelpie-display-"), "small.png")
        self.draw(panel("small", png, width=128, height=96, address_bytes=1), """
            d = busdisplay.BusDisplay(bus, INIT, width=128, height=96, single_byte_bounds=True,
                                      auto_refresh=False)
            d.root_group = scene(128, 96)
            d.refresh()
            """)
        self.assert_picture(png, expected(0, width=128, height=96))

    def test_grey_levels(self):
        png = os.path.join(tempfile.mkdtemp(prefix="kelpie-display-"), "grey.png")
        self.draw(panel("grey", png, width=W, height=H, color_depth=8), """
            d = busdisplay.BusDisplay(bus, INIT, width=240, height=135, color_depth=8,
                                      grayscale=True, auto_refresh=False)
            d.root_group = scene(240, 135)
            d.refresh()
            """)
        self.assert_picture(png, expected(0, grey))

    def test_rows_wider_than_the_buffer(self):
        # 320 pixels of 16 bits are 640 bytes, more than one refresh buffer: each row goes out
        # in column chunks with windows of their own.
        png = os.path.join(tempfile.mkdtemp(prefix="kelpie-display-"), "wide.png")
        self.draw(panel("wide", png, width=320, height=40), """
            d = busdisplay.BusDisplay(bus, INIT, width=320, height=40, auto_refresh=False)
            d.root_group = scene(320, 40)
            d.refresh()
            """)
        self.assert_picture(png, expected(0, width=320, height=40))


SPRITE = SETUP + """
d = busdisplay.BusDisplay(bus, INIT, width=240, height=135, auto_refresh=False)
root = displayio.Group()
bg = displayio.Bitmap(240, 135, 1)
root.append(displayio.TileGrid(bg, pixel_shader=displayio.Palette(1)))
s = displayio.Bitmap(16, 16, 2)
s.fill(1)
sp = displayio.Palette(2)
sp[1] = 0xFF0000
sprite = displayio.TileGrid(s, pixel_shader=sp, x=0, y=60)
root.append(sprite)
d.root_group = root
d.refresh()
print("frame")
input()
for step in range(5):
    sprite.x += 4
    d.refresh()
    print("frame")
    input()
d.auto_refresh = True
import time
n = 0
t = time.monotonic()
while time.monotonic() - t < 0.5:
    sprite.x = 100 + (n % 50)
    n += 1
    time.sleep(0.001)
print("moves", n)
"""


class PartialRefresh(unittest.TestCase):
    def test_sprite_moves_send_only_the_union_of_old_and_new(self):
        d = tempfile.mkdtemp(prefix="kelpie-display-")
        path = os.path.join(d, "code.py")
        with open(path, "w") as f:
            f.write(SPRITE)
        devices = devices_file(panel("tft", os.path.join(d, "p.png"), width=W, height=H))
        with controlled(path, devices) as (proc, ctl):

            def pixels():
                # refresh() returns once its bytes are on the wire.
                self.assertEqual(proc.stdout.readline(), b"frame\n")
                reply = ctl("stats tft").split()
                return int(reply[reply.index("pixels") + 1]), int(reply[reply.index("writes") + 1])

            counts = [pixels()]
            for _ in range(5):
                proc.stdin.write(b"\n")
                proc.stdin.flush()
                counts.append(pixels())
            out, err = finish(proc)
        # The first refresh is the whole screen: 240 pixels of 16 bits fill 480 of the buffer's
        # 512 bytes, so it goes out a row at a time, 135 memory writes.
        self.assertEqual(counts[0], (W * H, H))
        # Each move of 4 pixels redraws the 20x16 union of the old and new places: 320 pixels,
        # in two writes of 12 rows and 4 rows.
        self.assertEqual([(b[0] - a[0], b[1] - a[1]) for a, b in zip(counts, counts[1:])],
                         [(20 * 16, 2)] * 5)
        # Automatic refresh at 60 frames per second leaves the program running.
        moves = int(out.decode().split()[-1])
        self.assertGreater(moves, 100, out)


RESET = SETUP + """
d = busdisplay.BusDisplay(bus, INIT, width=240, height=135)
mine = displayio.Group()
red = displayio.Bitmap(240, 135, 1)
rp = displayio.Palette(1)
rp[0] = 0xFF0000
mine.append(displayio.TileGrid(red, pixel_shader=rp))
d.root_group = mine
mine.append(displayio.KELPIE_TERMINAL)
d.refresh()
print("drawn")
"""


class BetweenRuns(unittest.TestCase):
    def test_console_group_inside_a_program_group_is_shown_again_after_the_run(self):
        d = tempfile.mkdtemp(prefix="kelpie-display-")
        png = os.path.join(d, "after.png")
        drive = quick_drive(code__py=RESET)
        sock = socket_path()
        board = Board(drive, extra=["--devices", devices_file(panel("tft", png, width=W,
                                                                   height=H)),
                                    "--control", sock])
        try:
            board.wait_for(b"drawn\r\n")
            ctl = Control(sock)
            during = os.path.join(d, "during.png")
            board.wait_for(PRESS_ANY_KEY)
            time.sleep(0.3)  # a few frames of automatic refresh after the run
            self.assertTrue(ctl("snapshot tft " + during).startswith("ok tft 240x135"))
            # The commands' mistakes, answered without touching anything.
            replies = [ctl(line) for line in (
                "snapshot nosuch " + during, "stats nosuch", "snapshot", "stats a b",
                "snapshot tft " + os.path.join(d, "no", "such", "dir.png"))]
            self.assertTrue(ctl("stats").startswith("ok pixels "))  # the only panel
            ctl.close()
        finally:
            board.close()
        self.assertEqual(replies[:4], ["error: no panel named nosuch",
                                       "error: no panel named nosuch",
                                       "error: usage: snapshot [NAME] PATH",
                                       "error: usage: stats [NAME]"])
        self.assertTrue(replies[4].startswith("error: cannot write "), replies[4])
        # No partial file is left; the picture at the simulator's end is there.
        self.assertEqual(sorted(os.listdir(d)), ["after.png", "during.png"])
        # The program's group (and its red picture) went with the program's heap; the console
        # group is the root again and the panel shows no red.
        for picture in (during, png):
            self.assertNotIn((255, 0, 0), set(read_png(picture)[2]))


CHECKS = SETUP + """
def check(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)
def make(init=INIT, width=240, height=135, **kw):
    return busdisplay.BusDisplay(bus, init, width=width, height=height, **kw)
check("short record", lambda: make(b"\\x01\\x85"))
check("delay missing", lambda: make(b"\\x01\\x80"))
check("depth 0", lambda: make(color_depth=0))
check("depth 64", lambda: make(color_depth=64))
check("cell 0", lambda: make(bytes_per_cell=0))
check("fps 0", lambda: make(native_frames_per_second=0))
check("fps 1001", lambda: make(native_frames_per_second=1001))
check("rotation 45", lambda: make(rotation=45))
check("sh1107 depth", lambda: make(SH1107_addressing=True))
check("other bus", lambda: busdisplay.BusDisplay(board.SPI(), INIT, width=1, height=1))
check("second bus", lambda: fourwire.FourWire(board.SPI()))
check("polarity", lambda: (displayio.release_displays(),
                           fourwire.FourWire(board.SPI(), polarity=2)))
bus = fourwire.FourWire(board.SPI(), command=P.P_16, chip_select=P.P_17, reset=P.P_20)
d = make(rotation=-90, auto_refresh=False)
check("rotation -90", lambda: (d.rotation, d.width, d.height))
d.rotation = 180
check("rotation 180", lambda: (d.rotation, d.width, d.height))
check("second display", lambda: make())
check("show", lambda: d.show(displayio.Group()))
check("brightness", lambda: d.brightness)
check("set brightness", lambda: setattr(d, "brightness", 0.5))
check("refresh fps 0", lambda: d.refresh(target_frames_per_second=0))
check("refresh min -1", lambda: d.refresh(minimum_frames_per_second=-1))
g = displayio.Group()
d.root_group = g
check("same group", lambda: setattr(d, "root_group", g))
other = displayio.Group()
inner = displayio.Group()
other.append(inner)
check("group in group", lambda: setattr(d, "root_group", inner))
check("root none", lambda: (setattr(d, "root_group", None), d.root_group))
check("fill_row small", lambda: d.fill_row(0, bytearray(100)))
check("fill_row", lambda: len(d.fill_row(0, bytearray(480))))
check("send", lambda: bus.send(0x2C, b""))
check("send 256", lambda: bus.send(256, b""))
check("first manual", lambda: d.refresh(target_frames_per_second=60))
import time
time.sleep(0.2)
check("too late", lambda: d.refresh(target_frames_per_second=60, minimum_frames_per_second=10))
check("no target", lambda: d.refresh(minimum_frames_per_second=10))
# A 640-pixel row of a 1-bit panel whose bytes run down columns is wider than one buffer: it
# goes out in column chunks of 512 and 128 pixels.
d.root_group = None
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=P.P_16, chip_select=P.P_17, reset=P.P_20)
wide = make(width=640, height=8, color_depth=1, grayscale=True, pixels_in_byte_share_row=False,
            auto_refresh=False)
check("wide 1-bit", lambda: wide.refresh())
displayio.release_displays()
check("released bus", lambda: make())
# A backlight on a pin is on or off.
bus = fourwire.FourWire(board.SPI(), command=P.P_16, chip_select=P.P_17, reset=P.P_20)
lit = make(backlight_pin=P.P_21, brightness=1.0, auto_refresh=False)
check("backlight", lambda: lit.brightness)
lit.brightness = 0.5
check("dimmed", lambda: lit.brightness)
displayio.release_displays()
"""

CHECKS_OUT = """\
short record ValueError Invalid init_sequence
delay missing ValueError Invalid init_sequence
depth 0 ValueError Invalid color_depth
depth 64 ValueError Invalid color_depth
cell 0 ValueError bytes_per_cell must be 1-255
fps 0 ValueError native_frames_per_second must be 1-1000
fps 1001 ValueError native_frames_per_second must be 1-1000
rotation 45 ValueError Display rotation must be in 90 degree increments
sh1107 depth ValueError color_depth must be 1 when SH1107_addressing is True
other bus ValueError Unsupported display bus type
second bus RuntimeError Too many display busses; forgot displayio.release_displays() ?
polarity ValueError polarity must be 0-1
rotation -90 (270, 240, 135)
rotation 180 (180, 135, 240)
second display RuntimeError Too many displays
show AttributeError .show(x) removed. Use .root_group = x
brightness RuntimeError Brightness not adjustable
set brightness RuntimeError Brightness not adjustable
refresh fps 0 ValueError target_frames_per_second must be 1-1000
refresh min -1 ValueError minimum_frames_per_second must be 0-1000
same group None
group in group ValueError Group already used
root none (None, None)
fill_row small ValueError Buffer too small
fill_row 480
send None
send 256 ValueError command must be 0-255
first manual True
too late RuntimeError Below minimum frame rate
no target True
wide 1-bit True
released bus ValueError Unsupported display bus type
backlight 1.0
dimmed 0.5
"""


class Checks(unittest.TestCase):
    def test_arguments_sequences_and_limits(self):
        d = tempfile.mkdtemp(prefix="kelpie-display-")
        png, trace = os.path.join(d, "checks.png"), os.path.join(d, "trace")
        status, out, err = run(CHECKS, "--devices", devices_file(panel("tft", png, width=W,
                                                                       height=H)),
                               "--trace", trace)
        self.assertEqual(out, CHECKS_OUT)
        self.assertEqual(status, 0, err)
        # The backlight pin goes high at brightness 1 and low below it.
        levels = [level for _, pin, level in pin_trace(trace) if pin == "P_21"]
        self.assertEqual(levels[-2:], [1, 0])


OLED = """
import board, busdisplay, displayio, i2cdisplaybus
displayio.release_displays()
try:
    i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3D)
except ValueError as e:
    print(e)  # nothing there; the slot is free again
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
try:
    bus.reset()
except RuntimeError as e:
    print(e)
# display off, clock, multiplex, offset, start line, charge pump, horizontal addressing,
# segment remap, scan direction, COM pins, contrast, pre-charge, VCOMH, follow memory, normal,
# display on
INIT = bytes([0xAE, 0x00, 0xD5, 0x01, 0x80, 0xA8, 0x01, %d, 0xD3, 0x01, 0x00, 0x40, 0x00,
              0x8D, 0x01, 0x14, 0x20, 0x01, %d, 0xA1, 0x00, 0xC8, 0x00, 0xDA, 0x01, %d,
              0x81, 0x01, 0xCF, 0xD9, 0x01, 0xF1, 0xDB, 0x01, 0x40, 0xA4, 0x00, 0xA6, 0x00,
              0xAF, 0x00])
d = busdisplay.BusDisplay(bus, INIT, width=128, height=%d, rotation=%d, color_depth=1,
                          grayscale=True, pixels_in_byte_share_row=False,
                          set_column_command=0x21, set_row_command=0x22,
                          single_byte_bounds=True, data_as_commands=True, auto_refresh=False,
                          SH1107_addressing=%s)
d.root_group = scene(d.width, d.height)
d.refresh()
print("drawn")
input()
bus.send(0xA7, b"")  # inverse
print("inverted")
input()
"""


def one_bit(c):
    """What the OLED shows for colour c: lit when its luma has the top bit."""
    r, g, b = c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF
    return (255,) * 3 if (19 * r + 182 * g + 54 * b) // 255 >= 128 else (0, 0, 0)


class Oled(unittest.TestCase):
    def test_one_bit_pages_over_i2c(self):
        # Horizontal addressing with column and page windows at two heights, and page
        # addressing with the nibble column commands and one page per write.
        for height, rotation, sh1107 in ((64, 0, False), (32, 180, False), (64, 180, True)):
            with self.subTest(height=height, rotation=rotation, sh1107=sh1107):
                d = tempfile.mkdtemp(prefix="kelpie-display-")
                code = os.path.join(d, "code.py")
                with open(code, "w") as f:
                    f.write(SCENE + OLED % (height - 1, 0x02 if sh1107 else 0x00,
                                            0x12 if height == 64 else 0x02,
                                            height, rotation,
                                            sh1107))
                devices = devices_file('[[i2c]]\nkind = "oled"\naddress = 0x3C\nheight = %d\n'
                                       % height)
                with controlled(code, devices) as (proc, ctl):
                    self.assertEqual([proc.stdout.readline() for _ in range(3)],
                                     [b"Unable to find I2C Display at 3d\n", b"No reset pin\n",
                                      b"drawn\n"])
                    drawn = os.path.join(d, "drawn.png")
                    self.assertEqual(ctl("snapshot " + drawn), "ok oled 128x%d" % height)
                    stats = ctl("stats oled")
                    proc.stdin.write(b"\n")
                    proc.stdin.flush()
                    self.assertEqual(proc.stdout.readline(), b"inverted\n")
                    inverted = os.path.join(d, "inverted.png")
                    ctl("snapshot " + inverted)
                    out, err = finish(proc)
                self.assertEqual((proc.returncode, err), (0, b""))
                want = expected(rotation, one_bit, 128, height)
                Scenes.assert_picture(self, drawn, want)
                flipped = [tuple(255 - v for v in px) for px in want[2]]
                Scenes.assert_picture(self, inverted, (128, height, flipped))
                # 1-bit pages without shared rows: 4096 pixels fit one buffer, so 128 x 64 goes
                # out as two windows of 32 rows (512 bytes each) and 128 x 32 as one.
                windows = 0 if sh1107 else height // 32
                self.assertEqual(stats, "ok pixels %d writes %d" % (128 * height, windows))


THREE_WIRE = """
import board, busdisplay, displayio, fourwire, microcontroller, time
P = microcontroller.pin
displayio.release_displays()
# No data/command pin: every byte goes out with its data/command bit as a ninth bit.
bus = fourwire.FourWire(board.SPI(), chip_select=P.P_17, baudrate=24000000)
t = time.monotonic()
d = busdisplay.BusDisplay(bus, bytes([0x11, 0x80, 0xFF, 0x29, 0x80, 0x96]), width=240,
                          height=135, auto_refresh=False, brightness_command=0x51,
                          backlight_on_high=False, brightness=0.25)
print("init waited", time.monotonic() - t >= 0.65)
print("brightness", d.brightness)
d.root_group = scene(240, 135)
d.refresh()
d.auto_refresh = False
t = time.monotonic()
# The first call draws at once and the second is dropped (its predecessor is long past); the
# other eight each wait for their 50 ms slot.
for i in range(10):
    d.refresh(target_frames_per_second=20)
print("paced", time.monotonic() - t >= 0.3)
"""


class ThreeWireAndBrightness(unittest.TestCase):
    def test_nine_bit_bytes_brightness_and_init_delays(self):
        png = os.path.join(tempfile.mkdtemp(prefix="kelpie-display-"), "3w.png")
        devices = devices_file('[[spi]]\nkind = "panel"\nname = "tft"\ncs = "P_17"\n'
                               'width = 240\nheight = 135\npng = "%s"\n' % png)
        d = tempfile.mkdtemp(prefix="kelpie-display-")
        code = os.path.join(d, "code.py")
        with open(code, "w") as f:
            f.write(SCENE + THREE_WIRE + "print('done')\ninput()\n")
        with controlled(code, devices) as (proc, ctl):
            lines = [proc.stdout.readline().decode().strip() for _ in range(4)]
            stats = ctl("stats tft")
            out, err = finish(proc)
        # Sleep-out waits 500 ms (255), display-on 150 ms.
        self.assertEqual(lines, ["init waited True", "brightness 0.75", "paced True", "done"])
        # 0.25 with the backlight on low is level 0.75 x 255.
        self.assertTrue(stats.endswith(" brightness 191"), stats)
        Scenes.assert_picture(self, png, expected(0))


HELD_BUS = SETUP + """
spi = board.SPI()
print("locked", spi.try_lock())
try:
    bus.send(0x29, b"")  # waits for the bus the program itself holds
except KeyboardInterrupt:
    print("interrupted")
spi.unlock()
bus.send(0x29, b"")
print("sent")
"""


class HeldBus(unittest.TestCase):
    def test_send_waiting_for_a_held_bus_ends_at_ctrl_c(self):
        import signal
        d = tempfile.mkdtemp(prefix="kelpie-display-")
        code = os.path.join(d, "code.py")
        with open(code, "w") as f:
            f.write(HELD_BUS)
        devices = devices_file(panel("tft", os.path.join(d, "p.png"), width=W, height=H))
        proc = subprocess.Popen([KELPIE, "run", code, "--devices", devices],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.assertEqual(proc.stdout.readline(), b"locked True\n")
            time.sleep(0.2)
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=20)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual((proc.returncode, out), (0, b"interrupted\nsent\n"), err)
