"""Frame-buffer displays on memory-in-pixel LCDs: sharpdisplay.SharpMemoryFramebuffer and
framebufferio.FramebufferDisplay on simulated "memory-lcd" panels, monochrome and colour. The
pictures the panels show are compared pixel by pixel with an independent model of the scene."""
import os
import shutil
import time
import unittest

from board import DONE, Board, quick_drive
from reference_board import SteppedBoard
import reference_panels as ref

DEVICES = """
[[spi]]
kind = "memory-lcd"
name = "lcd"
cs = "P_09"
width = 400
height = 240

[[spi]]
kind = "memory-lcd"
name = "jdi"
cs = "P_10"
width = 176
height = 176
color = 1

[[spi]]
kind = "memory-lcd"
name = "narrow"
cs = "P_11"
width = 168
height = 144
"""

INKS = [0x000000, 0xFF0000, 0xFFFF00, 0x808080]
JDI_INKS = [0x000000, 0xFF0000, 0xFFFF00, 0x00FFFF]

PROGRAM = ref.SCENE_CODE + ref.ATTEMPT_CODE + """
import board, displayio, framebufferio, sharpdisplay, time
INKS = %r
JDI_INKS = %r

spi = board.SPI()
attempt("spi_bus", lambda: sharpdisplay.SharpMemoryFramebuffer(None, board.D9, 400, 240))
attempt("protocol", lambda: framebufferio.FramebufferDisplay(spi))
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D9, 400, 240)
attempt("second bus", lambda: sharpdisplay.SharpMemoryFramebuffer(spi, board.D10, 8, 8))
mv = memoryview(fb)
print("buffer", len(mv), hex(mv[0]), hex(mv[1]), hex(mv[53]), hex(mv[105]), mv[52], mv[12481])
attempt("rotation 45", lambda: framebufferio.FramebufferDisplay(fb, rotation=45))
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
print("size", display.width, display.height, display.framebuffer is fb)
attempt("brightness", lambda: display.brightness)
attempt("show", lambda: display.show(None))
g = build_scene(display, 400, 240, 0xFFFFFF, INKS)
print("drawn", display.refresh())
step("scene")

g[1].x += 20
display.refresh()
step("moved")

# The program holds the bus: the frame cannot go out, and the rows it changed must not be lost.
spi.try_lock()
g[1].x -= 20
display.refresh()
step("locked")
spi.unlock()
g[2].x -= 4
display.refresh()
step("unlocked")

for rotation in (90, 180, 270):
    display.rotation = rotation
    print("rotated", rotation, display.width, display.height)
    g = build_scene(display, display.width, display.height, 0xFFFFFF, INKS)
    display.refresh()
    step("rotation %%d" %% rotation)

display.rotation = -90
print("rotation -90 reads", display.rotation, display.width, display.height)
attempt("rotation 100", lambda: setattr(display, "rotation", 100))

# Automatic refresh at the native rate, from the tick.
display.auto_refresh = True
g[1].y += 3
time.sleep(0.2)
step("auto")
display.auto_refresh = False
# Manual pacing: the first paced call catches up (drops), the next waits for its slot.
display.refresh()
r1 = display.refresh(target_frames_per_second=10)
r2 = display.refresh(target_frames_per_second=10)
time.sleep(0.25)
attempt("minimum", lambda: display.refresh(target_frames_per_second=60,
                                           minimum_frames_per_second=10))
print("paced", r1, r2, display.refresh())

# A narrow panel: cells of 16 pixels reach past its 168 pixels into the row trailers.
displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D11, 168, 144)
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
g = build_scene(display, 168, 144, 0xFFFFFF, INKS)
display.refresh()
step("narrow")

# The frame buffer made again, smaller, in the same slot under the same display.
fb.deinit()
fb2 = sharpdisplay.SharpMemoryFramebuffer(spi, board.D11, 32, 16)
fresh = bytes(memoryview(fb2))
g[1].x += 1
print("smaller", display.refresh(), bytes(memoryview(fb2)) == fresh, len(fresh))

displayio.release_displays()
fb = sharpdisplay.SharpMemoryFramebuffer(spi, board.D10, 176, 176, jdi_display=True)
mv = memoryview(fb)
print("jdi buffer", len(mv), hex(mv[0]), hex(mv[1]), hex(mv[91]))
display = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
build_scene(display, 176, 176, 0x0000FF, JDI_INKS)
display.refresh()
step("jdi")
displayio.release_displays()
print("done")
""" % (INKS, JDI_INKS)


def mono(width, height, **moves):
    return ref.shade(ref.scene(width, height, 0xFFFFFF, INKS, **moves), ref.mono)


class MemoryLcdTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = SteppedBoard(DEVICES, PROGRAM)
        try:
            cls.steps, cls.shots, cls.status, cls.err = cls.board.run_steps(cls.take)
        finally:
            cls.board.kill()

    @classmethod
    def take(cls, step):
        """What the test looks at in each step: pictures, counters and frames."""
        panel = "jdi" if step == "jdi" else "narrow" if step == "narrow" else "lcd"
        frames = [rest.split() for _, rest in cls.board.trace(panel)]
        return {"picture": cls.board.snapshot(panel), "stats": cls.board.stats(panel),
                "frames": frames}

    def output(self, step):
        return self.steps[step]

    def test_program_ran_to_its_end(self):
        self.assertEqual(self.status, 0, self.err)
        self.assertIn("done", self.steps[None])

    def test_errors_and_buffer_layout(self):
        lines = self.output("scene")
        self.assertIn("spi_bus TypeError spi_bus must be of type SPI, not NoneType", lines)
        self.assertIn("protocol TypeError 'SPI' object does not support 'protocol_framebuffer'",
                      lines)
        self.assertIn("second bus RuntimeError Too many display busses; forgot "
                      "displayio.release_displays() ?", lines)
        # stride 52: mode byte, then each row's reversed address, 50 pixel bytes and a trailer.
        self.assertIn("buffer 12482 0x80 0x80 0x40 0xc0 0 0", lines)
        self.assertIn("rotation 45 ValueError Display rotation must be in 90 degree increments",
                      lines)
        self.assertIn("size 400 240 True", lines)
        self.assertIn("brightness RuntimeError Brightness not adjustable", lines)
        self.assertIn("show AttributeError .show(x) removed. Use .root_group = x", lines)
        self.assertIn("drawn True", lines)
        self.assertIn("jdi buffer 15842 0x90 0x1 0x2", self.output("jdi"))

    def check_picture(self, step, want):
        got = self.shots[step]["picture"]
        self.assertEqual(ref.differences(got, want), "", step)

    def test_scene_and_first_frame(self):
        self.check_picture("scene", mono(400, 240))
        shot = self.shots["scene"]
        # The first swap: VCOM high, every row (the frame buffer starts with a full refresh).
        last = shot["frames"][-1]
        self.assertEqual(last[:6], ["frame", "1", "lines", "240", "vcom", "1"])
        self.assertEqual(last[-1], "0")  # no bad address, trailer or VCOM level
        self.assertEqual(shot["stats"], {"pixels": 240 * 400, "writes": 1})

    def test_partial_refresh_sends_only_changed_rows(self):
        # The small bitmap (rows 2-7) moved 20 pixels right: only its six rows go out.
        self.check_picture("moved", mono(400, 240, small=(23, 2)))
        moved = self.shots["moved"]
        self.assertEqual(moved["frames"][-1][:6], ["frame", "2", "lines", "6", "vcom", "0"])
        self.assertEqual(moved["stats"]["pixels"] - self.shots["scene"]["stats"]["pixels"],
                         6 * 400)

    def test_busy_bus_sends_everything_next_time(self):
        self.assertEqual(self.shots["locked"]["stats"]["writes"], 2)  # no frame went out
        unlocked = self.shots["unlocked"]
        self.assertEqual(unlocked["frames"][-1][:6], ["frame", "3", "lines", "240", "vcom", "1"])
        # The scaled group moved 4 pixels left; the small bitmap is back where it began.
        self.check_picture("unlocked", mono(400, 240, big=(400 - 28, 240 - 14)))

    def test_rotations(self):
        for rotation in (90, 180, 270):
            w, h = (240, 400) if rotation != 180 else (400, 240)
            step = "rotation %d" % rotation
            self.assertIn("rotated %d %d %d" % (rotation, w, h), self.output(step))
            self.check_picture(step, ref.rotate(mono(w, h), rotation))
        lines = self.output("auto")
        self.assertIn("rotation -90 reads 270 240 400", lines)
        self.assertIn("rotation 100 ValueError Display rotation must be in 90 degree increments",
                      lines)

    def test_auto_refresh(self):
        before = self.shots["rotation 270"]["stats"]["writes"]
        self.assertGreater(self.shots["auto"]["stats"]["writes"], before)
        self.check_picture("auto", ref.rotate(mono(240, 400, small=(3, 5)), 270))

    def test_manual_refresh_pacing(self):
        lines = self.output("narrow")
        self.assertIn("paced False True True", lines)
        self.assertIn("minimum RuntimeError Below minimum frame rate", lines)

    def test_narrow_panel_keeps_its_trailers(self):
        self.check_picture("narrow", mono(168, 144))
        last = self.shots["narrow"]["frames"][-1]
        self.assertEqual(last[2:4], ["lines", "144"])
        self.assertEqual(last[-1], "0")
        # The display's geometry no longer fits the frame buffer: nothing is written into it.
        self.assertIn("smaller True True 98", self.output("jdi"))

    def test_colour_panel(self):
        self.check_picture("jdi", ref.shade(ref.scene(176, 176, 0x0000FF, JDI_INKS),
                                            ref.eight_colors))
        last = self.shots["jdi"]["frames"][-1]
        self.assertEqual(last[2:4], ["lines", "176"])
        self.assertEqual(last[-1], "0")


# A program that leaves its display behind, with automatic refresh off and a scene of its own.
AFTER_RUN = """
import board, displayio, framebufferio, sharpdisplay
fb = sharpdisplay.SharpMemoryFramebuffer(board.SPI(), board.D9, 400, 240)
d = framebufferio.FramebufferDisplay(fb, auto_refresh=False)
g = displayio.Group()
g.append(displayio.TileGrid(displayio.Bitmap(8, 8, 1), pixel_shader=displayio.Palette(1)))
d.root_group = g
d.refresh()
print("drawn")
"""


class FramebufferAfterRunTest(unittest.TestCase):
    """Between runs the display survives the heap, turns automatic refresh on and shows the
    console, drawn whole."""

    def test_console_drawn_after_the_run(self):
        drive = quick_drive(code__py=AFTER_RUN)
        devices = os.path.join(drive, "devices.toml")
        with open(devices, "w") as f:
            f.write(DEVICES)
        trace = os.path.join(drive, "trace.txt")
        board = Board(drive, trace=trace, extra=("--devices", devices))
        try:
            self.assertIn(b"drawn", board.wait_for(DONE))
            deadline = time.monotonic() + 10
            frames = []
            while time.monotonic() < deadline and len(frames) < 2:
                with open(trace) as f:
                    frames = [l.split()[2:] for l in f if " lcd frame " in l]
                time.sleep(0.05)
            self.assertEqual(len(frames), 2, frames)
            self.assertEqual(frames[1][:4], ["frame", "2", "lines", "240"])
            board.close()
        finally:
            board.kill()
            shutil.rmtree(drive, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
