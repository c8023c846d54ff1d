"""E-paper displays: epaperdisplay.EPaperDisplay over fourwire.FourWire on simulated "epaper"
panels (monochrome with address windows and a busy pin, tri-colour, four-colour, two-plane
grey and seven-colour). Each picture is compared pixel by pixel with an independent model of
the scene; the trace shows the commands in their order and time."""
import os
import shutil
import time
import unittest

from board import DONE, Board, quick_drive
from reference_board import SteppedBoard
import reference_panels as ref

# Chip-select lines are pulled up: a panel is never selected before its bus drives the line.
DEVICES = "".join('[[pin]]\npin = "%s"\nlevel = 1\n\n' % p
                  for p in ("P_09", "P_10", "P_11", "P_12", "P_16", "P_21")) + """
[[spi]]
kind = "epaper"
name = "mono"
cs = "P_09"
dc = "P_08"
reset = "P_07"
busy = "P_06"
width = 128
height = 296
column_window = 0x44
row_window = 0x45
column_cursor = 0x4E
row_cursor = 0x4F
address_little_endian = 1
busy_ms = 150
busy_after = [0x12]
command_busy_ms = 30

[[spi]]
kind = "epaper"
name = "tri"
cs = "P_10"
dc = "P_08"
reset = "P_07"
busy = "P_14"
busy_level = 0
width = 104
height = 64
colors = "tricolor"
ink = 0xFF0000
black_ram = 0x10
color_ram = 0x13
refresh = 0x12
color_inverted = 1
busy_ms = 80

[[spi]]
kind = "epaper"
name = "four"
cs = "P_11"
dc = "P_08"
busy = "P_15"
width = 80
height = 48
colors = "fourcolor"
ink = 0xFF0000
ink2 = 0xFFFF00
busy_ms = 80

[[spi]]
kind = "epaper"
name = "gray"
cs = "P_12"
dc = "P_08"
width = 64
height = 32
colors = "gray"
black_ram = 0x24
color_ram = 0x26
column_window = 0x44
row_window = 0x45

[[spi]]
kind = "epaper"
name = "seven"
cs = "P_16"
dc = "P_08"
busy = "P_17"
busy_level = 0
width = 64
height = 32
colors = "sevencolor"
black_ram = 0x10
refresh = 0x12
column_window = 0x44
row_window = 0x45
busy_ms = 80

[[spi]]
kind = "epaper"
name = "six"
cs = "P_21"
dc = "P_08"
busy = "P_22"
width = 64
height = 32
colors = "sixcolor"
busy_ms = 40
"""

INKS = [0x000000, 0xFF0000, 0xFFFF00, 0x808080]
SEVEN_INKS = [0x000000, 0xFF0000, 0x0000FF, 0x00FF00]

PROGRAM = ref.SCENE_CODE + ref.ATTEMPT_CODE + """
import board, displayio, epaperdisplay, fourwire, time
from microcontroller import pin
INKS = %r
SEVEN_INKS = %r

def wait_idle(display):
    t = time.monotonic()
    while display.busy:
        pass
    return time.monotonic() - t

spi = board.SPI()
def bus(cs):
    return fourwire.FourWire(spi, command=board.D6, chip_select=cs, reset=board.D5,
                             baudrate=8000000)

START = bytearray(b"\\x12\\x80\\x0a" b"\\x01\\x03\\x27\\x01\\x00" b"\\x11\\x01\\x03")
STOP = b"\\x10\\x01\\x01"
MONO = dict(width=296, height=128, ram_width=128, ram_height=296, rotation=90,
            set_column_window_command=0x44, set_row_window_command=0x45,
            set_current_column_command=0x4E, set_current_row_command=0x4F,
            write_black_ram_command=0x24, refresh_display_command=0x20, busy_pin=board.D4,
            seconds_per_frame=1, address_little_endian=True)

b = bus(board.D9)
def refused(what, start=START, **changes):
    args = dict(MONO)
    args.update(changes)
    attempt(what, lambda: epaperdisplay.EPaperDisplay(b, start, STOP, **args))
refused("short record", start=b"\\x01\\x85")
refused("short header", start=b"\\x01")
refused("refresh record", refresh_display_command=b"\\x20\\x02\\x00")
refused("refresh kind", refresh_display_command=1.5)
refused("refresh_time", refresh_time=70)
refused("start_up_time", start_up_time=-1)
refused("rotation", rotation=45)
attempt("bus kind", lambda: epaperdisplay.EPaperDisplay(spi, START, STOP, **MONO))
edge = epaperdisplay.EPaperDisplay(b, START, STOP, **dict(MONO, refresh_time=65.535,
                                                         start_up_time=0))
print("longest refresh time taken")
displayio.release_displays()
b = bus(board.D9)

display = epaperdisplay.EPaperDisplay(b, START, STOP, **MONO)
START[0] = 0x55  # the display keeps its own copy
print("size", display.width, display.height, display.rotation, display.bus is b)
attempt("show", lambda: display.show(None))
print("time before", display.time_to_refresh)
g = build_scene(display, 296, 128, 0xFFFFFF, INKS)
display.refresh()
print("busy after refresh", display.busy)
attempt("too soon", display.refresh)
t = display.time_to_refresh
print("time to refresh ok", 0.1 < t <= 1.1)
print("idle after", wait_idle(display) > 0.1)
step("mono")

# RAM written straight through the bus changes nothing until the refresh command.
b.send(0x4E, b"\\x00")
b.send(0x4F, b"\\x00\\x00")
b.send(0x24, bytes(16))
step("ram only")
b.send(0x20, b"")
time.sleep(0.2)
step("refresh command")

# A smaller interval, then a change of one area: only its window is written.
display.update_refresh_mode(START, 0)
g[1].x += 8
display.refresh()
wait_idle(display)
step("mono partial")
displayio.release_displays()

b = bus(board.D10)
display = epaperdisplay.EPaperDisplay(
    b, b"\\x04\\x80\\x05", b"\\x02\\x00", width=104, height=64, ram_width=104, ram_height=64,
    write_black_ram_command=0x10, write_color_ram_command=0x13, color_bits_inverted=True,
    highlight_color=0xFF0000, refresh_display_command=0x12, busy_pin=pin.P_14,
    busy_state=False, seconds_per_frame=0)
build_scene(display, 104, 64, 0xFFFFFF, INKS)
display.refresh()
wait_idle(display)
step("tri")
# The program holds the bus when the next update ends: the panel powers down once it lets go.
display.root_group[1].x += 1
display.refresh()
spi.try_lock()
time.sleep(0.3)
print("held busy", display.busy)
attempt("refresh while held", display.refresh)
spi.unlock()
print("released idle", wait_idle(display) < 1)
# Released while an update runs and the program holds the bus: no wait for the bus.
display.root_group[1].x += 1
display.refresh()
spi.try_lock()
displayio.release_displays()
spi.unlock()
print("released while held")
displayio.release_displays()

b = bus(board.D11)
display = epaperdisplay.EPaperDisplay(
    b, b"", b"", width=80, height=48, ram_width=80, ram_height=48,
    write_black_ram_command=0x24, highlight_color=0xFF0000, highlight_color2=0xFFFF00,
    refresh_display_command=0x20, busy_pin=pin.P_15, seconds_per_frame=0)
build_scene(display, 80, 48, 0xFFFFFF, INKS)
display.refresh()
wait_idle(display)
step("four")
displayio.release_displays()

# No busy pin: the refresh time says when the update is over. Two-byte record lengths.
b = bus(board.D12)
display = epaperdisplay.EPaperDisplay(
    b, b"\\x12\\x80\\x00\\x14" b"\\x11\\x00\\x01\\x03", b"\\x10\\x00\\x01\\x01",
    width=64, height=32, ram_width=64, ram_height=32,
    set_column_window_command=0x44, set_row_window_command=0x45,
    write_black_ram_command=0x24, write_color_ram_command=0x26, grayscale=True,
    refresh_display_command=0x20, two_byte_sequence_length=True, refresh_time=0.3,
    seconds_per_frame=0)
build_scene(display, 64, 32, 0xFFFFFF, INKS)
display.refresh()
print("gray busy", display.busy)
print("gray idle after", wait_idle(display) > 0.2)
step("gray")
displayio.release_displays()

b = bus(pin.P_16)
display = epaperdisplay.EPaperDisplay(
    b, b"", b"", width=64, height=32, ram_width=64, ram_height=32,
    set_column_window_command=0x44, set_row_window_command=0x45,
    write_black_ram_command=0x10, refresh_display_command=0x12, busy_pin=pin.P_17,
    busy_state=False, advanced_color_epaper=True, seconds_per_frame=0)
g = build_scene(display, 64, 32, 0xFFFFFF, SEVEN_INKS)
display.refresh()
wait_idle(display)
step("seven")
g[1].x += 2
display.refresh()
wait_idle(display)
step("seven again")
displayio.release_displays()

b = bus(pin.P_21)
display = epaperdisplay.EPaperDisplay(
    b, b"", b"", width=64, height=32, ram_width=64, ram_height=32,
    write_black_ram_command=0x24, refresh_display_command=0x20, busy_pin=pin.P_22,
    spectra6=True, seconds_per_frame=0)
build_scene(display, 64, 32, 0xFFFFFF, SEVEN_INKS[1:] + [0xFFFF00])
display.refresh()
wait_idle(display)
step("six")
displayio.release_displays()
print("done")
""" % (INKS, SEVEN_INKS)


class EPaperTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board = SteppedBoard(DEVICES, PROGRAM)

        def take(step):
            panel = step.split()[0]
            panel = {"ram": "mono", "refresh": "mono"}.get(panel, panel)
            return cls.board.snapshot(panel), cls.board.stats(panel)

        try:
            cls.steps, cls.shots, cls.status, cls.err = cls.board.run_steps(take)
            cls.commands = {}
            for ms, rest in cls.board.trace_lines():
                words = rest.split()
                cls.commands.setdefault(words[0], []).append((ms, words[1:]))
        finally:
            cls.board.kill()

    def check_picture(self, step, want):
        self.assertEqual(ref.differences(self.shots[step][0], want), "", step)

    def test_program_ran_to_its_end(self):
        self.assertEqual(self.status, 0, self.err)
        self.assertIn("done", self.steps[None])

    def test_refused_arguments_leave_the_slot_free(self):
        lines = self.steps["mono"]
        for line in ("short record ValueError Invalid start_sequence",
                     "short header ValueError Invalid start_sequence",
                     "refresh record ValueError Invalid refresh_display_command",
                     "refresh kind ValueError Invalid refresh_display_command",
                     "refresh_time ValueError refresh_time must be <= 65",
                     "start_up_time ValueError start_up_time must be >= 0",
                     "rotation ValueError Display rotation must be in 90 degree increments",
                     "bus kind ValueError Unsupported display bus type",
                     "longest refresh time taken",
                     "size 296 128 90 True",
                     "show AttributeError .show(x) removed. Use .root_group = x",
                     "time before 0.0"):
            self.assertIn(line, lines)

    def test_refresh_interval_and_busy(self):
        lines = self.steps["mono"]
        self.assertIn("busy after refresh True", lines)
        self.assertIn("too soon RuntimeError Refresh too soon", lines)
        self.assertIn("time to refresh ok True", lines)
        self.assertIn("idle after True", lines)

    def test_mono_scene_rotated(self):
        want = ref.rotate(ref.shade(ref.scene(296, 128, 0xFFFFFF, INKS), ref.mono), 90)
        self.check_picture("mono", want)

    def test_start_sequence_waits_for_busy_and_stop_for_the_update(self):
        mono = self.commands["mono"]
        self.assertFalse([m for m in mono if m[1][0] == "busy:"], mono)
        first = [w[1] for _, w in mono[:4]]
        # The copy kept the first command, although the program changed its bytearray.
        self.assertEqual(first, ["0x12", "0x01", "0x11", "0x44"])
        times = {}
        for ms, words in mono:
            if words[0] == "cmd":
                times.setdefault(words[1], []).append(ms)
        # The software reset keeps the panel busy 30 ms: the next command comes after it.
        self.assertGreaterEqual(times["0x01"][0] - times["0x12"][0], 29)
        # The stop sequence waits for the end of the update (150 ms busy after 0x20).
        self.assertGreaterEqual(times["0x10"][0] - times["0x20"][0], 149)

    def test_nothing_changes_before_the_refresh_command(self):
        self.assertEqual(self.shots["ram only"][0], self.shots["mono"][0])
        self.assertEqual(self.shots["ram only"][1]["pixels"] - self.shots["mono"][1]["pixels"],
                         128)
        after = self.shots["refresh command"][0]
        self.assertEqual(after[0], [ref.BLACK] * 128)
        self.assertEqual(after[1:], self.shots["mono"][0][1:])

    def test_partial_refresh_writes_one_window(self):
        pic = ref.scene(296, 128, 0xFFFFFF, INKS, small=(11, 2))
        want = ref.rotate(ref.shade(pic, ref.mono), 90)
        # Row 0 of the panel was blackened by hand and is outside the changed area.
        want[0] = [ref.BLACK] * 128
        self.check_picture("mono partial", want)
        # The changed area, logical x 3..21 and y 2..8, is natively x 120..126 (widened to the
        # byte 120..128) on rows 3..21: 18 rows of 8 pixels.
        sent = self.shots["mono partial"][1]["pixels"] - self.shots["refresh command"][1]["pixels"]
        self.assertEqual(sent, 8 * 18)

    def test_tricolor(self):
        self.check_picture("tri", ref.shade(ref.scene(104, 64, 0xFFFFFF, INKS),
                                            ref.tricolor(0xFF0000)))

    def test_update_ending_while_the_program_holds_the_bus(self):
        lines = self.steps["four"]
        self.assertIn("held busy True", lines)
        self.assertIn("refresh while held RuntimeError Refresh too soon", lines)
        self.assertIn("released idle True", lines)
        self.assertIn("released while held", lines)
        cmds = [(ms, w[1]) for ms, w in self.commands["tri"] if w[0] == "cmd"]
        # The second update's stop comes only after the program let go of the bus (300 ms).
        refresh = [ms for ms, c in cmds if c == "0x12"][1]
        stop = [ms for ms, c in cmds if c == "0x02" and ms >= refresh][0]
        self.assertGreaterEqual(stop - refresh, 290)
        # The third update was released with the bus held: no stop sequence after it.
        third = [ms for ms, c in cmds if c == "0x12"][2]
        self.assertEqual([c for ms, c in cmds if ms >= third and c == "0x02"], [])

    def test_fourcolor(self):
        self.check_picture("four", ref.shade(ref.scene(80, 48, 0xFFFFFF, INKS),
                                             ref.fourcolor(0xFF0000, 0xFFFF00)))

    def test_gray_two_planes_without_busy_pin(self):
        self.check_picture("gray", ref.shade(ref.scene(64, 32, 0xFFFFFF, INKS), ref.gray))
        self.assertIn("gray busy True", self.steps["gray"])
        self.assertIn("gray idle after True", self.steps["gray"])
        cmds = [(ms, w[1]) for ms, w in self.commands["gray"] if w[0] == "cmd"]
        self.assertEqual(cmds[0][1], "0x12")
        self.assertGreaterEqual(cmds[1][0] - cmds[0][0], 19)  # 0x12 0x80 0x00 0x14: 20 ms

    def test_six_colour(self):
        want = ref.shade(ref.scene(64, 32, 0xFFFFFF, SEVEN_INKS[1:] + [0xFFFF00]),
                         ref.six_colors)
        self.check_picture("six", want)

    def test_seven_colour_cleans_then_draws_everything(self):
        want = ref.shade(ref.scene(64, 32, 0xFFFFFF, SEVEN_INKS), ref.seven_colors)
        self.check_picture("seven", want)
        want = ref.shade(ref.scene(64, 32, 0xFFFFFF, SEVEN_INKS, small=(5, 2)),
                         ref.seven_colors)
        self.check_picture("seven again", want)
        refreshes = [w for _, w in self.commands["seven"] if w[0] == "refresh"]
        self.assertEqual(len(refreshes), 4)  # a clean and a picture, twice


# A program that leaves its display behind, with the console's group inside its own scene.
AFTER_RUN = """
import board, displayio, epaperdisplay, fourwire
spi = board.SPI()
b = fourwire.FourWire(spi, command=board.D6, chip_select=board.D9, reset=board.D5,
                      baudrate=8000000)
START = bytearray(b"\\x12\\x80\\x0a\\x01\\x03\\x27\\x01\\x00")
d = epaperdisplay.EPaperDisplay(
    b, START, b"\\x10\\x01\\x01", width=296, height=128, ram_width=128, ram_height=296,
    rotation=90, write_black_ram_command=0x24, refresh_display_command=0x20,
    busy_pin=board.D4, seconds_per_frame=0.5)
d.root_group = None
g = displayio.Group()
g.append(displayio.KELPIE_TERMINAL)
d.root_group = g
d.refresh()
START[:] = bytes(len(START))
print("drawn")
"""


class EPaperAfterRunTest(unittest.TestCase):
    """Between runs the display shows the console again; the wait after the run refreshes it
    once its interval has passed, with the sequences the program gave (their copies)."""

    def test_console_refreshed_after_the_run(self):
        drive = quick_drive(code__py=AFTER_RUN)
        devices = os.path.join(drive, "devices.toml")
        with open(devices, "w") as f:
            f.write(DEVICES)
        trace = os.path.join(drive, "trace.txt")
        board = Board(drive, trace=trace, extra=("--devices", devices))
        try:
            out = board.wait_for(DONE)
            self.assertIn(b"drawn", out)
            deadline = time.monotonic() + 10
            lines = []
            while time.monotonic() < deadline:
                with open(trace) as f:
                    lines = [l.split(None, 1)[1].split() for l in f if " mono " in l]
                if ["mono", "refresh", "2"] in lines:
                    break
                time.sleep(0.05)
            self.assertIn(["mono", "refresh", "2"], lines)
            second = lines[lines.index(["mono", "refresh", "1"]) + 1:]
            commands = [w[2] for w in second if w[1] == "cmd"]
            # Stop after the program's update, then the start sequence again for the console.
            self.assertEqual(commands[:4], ["0x10", "0x12", "0x01", "0x24"])
            board.close()
        finally:
            board.kill()
            shutil.rmtree(drive, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
