"""Pins as a program and the outside meet them: board names, digital inputs and outputs, the
microcontroller module, the board description file, the control socket and the pin trace."""
import os
import socket
import subprocess
import tempfile
import textwrap
import unittest

from board import KELPIE, PRESS_ANY_KEY, Board, quick_drive
from parts import Control, devices_file, pin_trace, socket_path


def run(program, *options):
    """`kelpie run` of `program`; returns (status, stdout, stderr)."""
    fd, path = tempfile.mkstemp(suffix=".py")
    with os.fdopen(fd, "w") as f:
        f.write(textwrap.dedent(program))
    proc = subprocess.run([KELPIE, "run", path, *options], capture_output=True, timeout=60)
    os.unlink(path)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


# One program, many checks: each line is what a call printed or the exception it raised.
EDGE_CASES = """
import board, digitalio, microcontroller, supervisor
def check(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)
P = microcontroller.pin
check("repr D13", lambda: repr(board.D13))
check("repr P_13", lambda: repr(P.P_13))
check("repr P_04", lambda: repr(P.P_04))
check("repr SCK", lambda: repr(P.P_18))
check("board_id", lambda: board.board_id)
check("same object", lambda: board.LED is board.D13 is board.LED0 is P.P_13)
d = digitalio.DigitalInOut(P.P_04)
check("fresh", lambda: (d.direction, d.pull, d.value))
check("drive_mode on input", lambda: d.drive_mode)
check("set value on input", lambda: setattr(d, "value", 1))
d.switch_to_input(pull=digitalio.Pull.UP)
check("pull-up floating", lambda: (d.pull, d.value))
d.switch_to_input(pull=digitalio.Pull.DOWN)
check("pull-down floating", lambda: (d.pull, d.value))
check("bad pull", lambda: d.switch_to_input(pull=1))
check("bad pull keyword", lambda: d.switch_to_input(pul=None))
d.switch_to_output(value=True, drive_mode=digitalio.DriveMode.OPEN_DRAIN)
check("open drain", lambda: (d.direction, d.drive_mode, d.value))
check("pull on output", lambda: d.pull)
check("set pull on output", lambda: setattr(d, "pull", None))
check("bad drive mode", lambda: d.switch_to_output(drive_mode=0))
check("bad drive mode set", lambda: setattr(d, "drive_mode", digitalio.Pull.UP))
d.drive_mode = digitalio.DriveMode.PUSH_PULL
check("push pull", lambda: (d.drive_mode, d.value))
d.direction = digitalio.Direction.OUTPUT
check("direction output", lambda: (d.direction, d.value, d.drive_mode))
check("bad direction", lambda: setattr(d, "direction", 1))
d.direction = digitalio.Direction.INPUT
check("direction input", lambda: (d.direction, d.pull))
e = digitalio.DigitalInOut(P.P_04)
check("second on same pin", lambda: e.direction)
d.deinit()
d.deinit()
check("after deinit", lambda: d.value)
check("switch after deinit", lambda: d.switch_to_output())
check("not a pin", lambda: digitalio.DigitalInOut(4))
check("no pin", lambda: digitalio.DigitalInOut())
with digitalio.DigitalInOut(P.P_05) as w:
    check("with", lambda: w.direction)
check("after with", lambda: w.direction)
cpu = microcontroller.cpu
check("cpu", lambda: (cpu.frequency, cpu.voltage, cpu.temperature, cpu.reset_reason))
check("uid", lambda: (type(cpu.uid).__name__, len(cpu.uid)))
check("enums", lambda: (microcontroller.RunMode.UF2, microcontroller.ResetReason.POWER_ON))
check("watchdog", lambda: microcontroller.watchdog)
check("bootloader", lambda: microcontroller.on_next_reset(microcontroller.RunMode.BOOTLOADER))
check("bad run mode", lambda: microcontroller.on_next_reset(2))
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
t = supervisor.ticks_ms()
microcontroller.delay_us(50000)
check("delay_us waits", lambda: supervisor.ticks_ms() - t >= 48)  # ms of 1/1024-s ticks
check("delay_us 0", lambda: microcontroller.delay_us(0))
"""

EDGE_EXPECTED = """\
repr D13 board.LED
repr P_13 board.LED
repr P_04 microcontroller.pin.P_04
repr SCK board.SCK
board_id quillon_sprig_rp2040_zephyr
same object True
fresh (digitalio.Direction.INPUT, None, False)
drive_mode on input AttributeError Drive mode not used when direction is input.
set value on input AttributeError Cannot set value when direction is input.
pull-up floating (digitalio.Pull.UP, True)
pull-down floating (digitalio.Pull.DOWN, False)
bad pull TypeError pull must be of type Pull or None, not int
bad pull keyword TypeError unexpected keyword argument 'pul'
open drain (digitalio.Direction.OUTPUT, digitalio.DriveMode.OPEN_DRAIN, True)
pull on output AttributeError Pull not used when direction is output.
set pull on output AttributeError Pull not used when direction is output.
bad drive mode TypeError drive_mode must be of type DriveMode, not int
bad drive mode set TypeError drive_mode must be of type DriveMode, not Pull
push pull (digitalio.DriveMode.PUSH_PULL, True)
direction output (digitalio.Direction.OUTPUT, False, digitalio.DriveMode.PUSH_PULL)
bad direction ValueError Invalid direction
direction input (digitalio.Direction.INPUT, None)
second on same pin digitalio.Direction.INPUT
after deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.
switch after deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.
not a pin TypeError pin must be of type Pin, not int
no pin TypeError function takes 1 positional arguments but 0 were given
with digitalio.Direction.INPUT
after with ValueError Object has been deinitialized and can no longer be used. Create a new object.
cpu (125000000, 3.3, None, microcontroller.ResetReason.UNKNOWN)
uid ('bytearray', 32)
enums (microcontroller.RunMode.UF2, microcontroller.ResetReason.POWER_ON)
watchdog None
bootloader None
bad run mode ValueError Invalid run_mode
delay_us waits True
delay_us 0 None
"""


class Modules(unittest.TestCase):
    def test_edge_cases(self):
        status, out, err = run(EDGE_CASES)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, EDGE_EXPECTED)


class DescriptionFile(unittest.TestCase):
    def test_wrong_files_are_refused_with_one_line(self):
        cases = [
            ('[[pin]]\npin = "P_30"\nlevel = 0\n', 2, 'unknown pin "P_30"'),
            ('[[pin]]\npin = "D4"\nlevel = 0\n', 2, 'unknown pin "D4"'),
            ('[[pin]]\npin = "P_06"\nlevel = 2\n', 3, "level 2 is outside 0 to 1"),
            ('[[pin]]\npin = "P_06"\n', 1, "[[pin]] needs level"),
            ('[[pin]]\npin = "P_06"\nlevel = 1\nlevle = 0\n', 4, "unknown key levle in [[pin]]"),
            ('[[i2c]]\nkind = "thermometer"\naddress = 0x48\n', 2,
             'unknown kind "thermometer" for [[i2c]] (known: registers, oled)'),
            ('[[i2c]]\naddress = 0x48\n', 1, "[[i2c]] needs kind"),
            ('[[i2c]]\nkind = "registers"\naddress = 0x78\n', 3, "address 120 is outside 8 to 119"),
            ('[[i2c]]\nkind = "registers"\naddress = "0x48"\n', 3, "address must be an integer"),
            ('[[i2c]]\nkind = "registers"\naddress = 0x48\n'
             '[[i2c]]\nkind = "registers"\naddress = 0x48\n', 4, "address 0x48 is taken"),
            ('[[i2c]]\nkind = "registers"\naddress = 0x48\nsize = 2\ndata = [1, 2, 3]\n', 1,
             "data has 3 bytes, more than size 2"),
            ('[[i2c]]\nkind = "registers"\naddress = 0x48\ndata = [1, 256]\n', 4,
             "data must hold integers from 0 to 255"),
            ('[[spi]]\nkind = "loopback"\ncs = "P_99"\n', 3, 'unknown pin "P_99"'),
            ('[[uart]]\nkind = "loopback"\n[[uart]]\nkind = "loopback"\n', 3,
             "uart0 already has a part"),
            ('[[can]]\nkind = "x"\n', 1, "unknown section can"),
            ("pin = 3\n", 1, "unknown section pin"),
            ("[[pin]\n", 1, ""),
        ]
        for text, line, problem in cases:
            with self.subTest(text=text):
                path = devices_file(text)
                status, out, err = run("print('ran')\n", "--devices", path)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith(f"kelpie: {path}:{line}: {problem}"), err)

    def test_missing_file(self):
        status, _, err = run("print('ran')\n", "--devices", "/nonexistent/devices.toml")
        self.assertEqual(status, 2)
        self.assertIn("cannot read devices file /nonexistent/devices.toml", err)


WIRED = """\
[[pin]]
pin = "P_06"
level = 0
"""

BUTTON_PROGRAM = """\
import board, digitalio
button = digitalio.DigitalInOut(board.D4)
button.switch_to_input(pull=digitalio.Pull.UP)
led = digitalio.DigitalInOut(board.LED)
led.switch_to_output()
print("held", button.value)
while not button.value:
    pass
led.value = True
print("pressed")
while button.value:
    pass
led.value = False
print("released")
"""


class WiredBoard(unittest.TestCase):
    """One board with a held button, its control socket and its trace, driven step by step."""

    def test_button_led_control_and_trace(self):
        drive = quick_drive(code__py=BUTTON_PROGRAM)
        trace = drive + ".trace"
        sock = socket_path()
        board = Board(drive, trace=trace,
                      extra=["--devices", devices_file(WIRED), "--control", sock])
        try:
            board.wait_for(b"held False\r\n")
            ctl = Control(sock)
            greedy = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.assertEqual(ctl("pin P_06"), "ok P_06 0")
            # Malformed commands change nothing.
            for line, reply in [
                ("pin P_30 1", "error: unknown pin P_30 (pins are P_00 to P_29)"),
                ("pin P_06 2", "error: pin level must be 0, 1 or float, not 2"),
                ("pin", "error: usage: pin NAME [0|1|float]"),
                ("pin P_06 1 1", "error: usage: pin NAME [0|1|float]"),
                ("frobnicate", "error: unknown command frobnicate (try help)"),
                ("", "error: empty command (try help)"),
                ("encoder P_07 P_07 +1", "error: encoder needs two different pins"),
                ("encoder P_07 P_08 3x", "error: detents must be a whole number from -1000 "
                 "to +1000, not 3x"),
                ("uart send 4", "error: uart send needs pairs of hex digits, not 4"),
                ("uart send zz", "error: uart send needs pairs of hex digits, not zz"),
                ("uart recv 00", "error: usage: uart send HEX"),
            ]:
                self.assertEqual(ctl(line), reply, line)
            self.assertEqual(ctl("pin P_06"), "ok P_06 0")
            self.assertTrue(ctl("help").startswith("ok pin NAME [0|1|float]; encoder "))
            # A client that never reads its replies is dropped; the board runs on.
            greedy.connect(sock)
            greedy.sendall(b"help\n" * 20000)
            self.assertEqual(ctl("pin P_13"), "ok P_13 0")
            self.assertEqual(ctl("pin P_06 1"), "ok P_06 1")
            board.wait_for(b"pressed\r\n")
            self.assertEqual(ctl("pin P_13"), "ok P_13 1")
            self.assertEqual(ctl("pin P_06 float"), "ok P_06 1")  # the pull-up holds it high
            self.assertEqual(ctl("pin P_06 0"), "ok P_06 0")
            out = board.wait_for(PRESS_ANY_KEY)
            self.assertIn(b"released\r\n", out)
        finally:
            greedy.close()
            ctl.close()
            board.close()
        led = [level for _, pin, level in pin_trace(trace) if pin == "P_13"]
        # The status LED's set-up at boot, then the program's output: taken over low (no line
        # for the same level), lit, cleared (the status LED's own blinks follow after the run).
        self.assertEqual(led[:3], [0, 1, 0], led)
        self.assertTrue(all(a != b for a, b in zip(led, led[1:])), led)
        times = [ms for ms, _, _ in pin_trace(trace)]
        self.assertEqual(times, sorted(times))


if __name__ == "__main__":
    unittest.main()
