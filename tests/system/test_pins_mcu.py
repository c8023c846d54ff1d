"""nvm in the flash across boots, microcontroller.reset(), and rotaryio turned through the
control socket."""
import unittest

from board import PRESS_ANY_KEY, Board, quick_drive
from parts import Control, devices_file, socket_path
from test_pins import run

NVM_CASES = """
import array, board, microcontroller, nvm
n = microcontroller.nvm
def check(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)
def setitem(k, v):
    n[k] = v
def delitem(k):
    del n[k]
check("type", lambda: (type(n) is nvm.ByteArray, len(n), bool(n)))
check("erased", lambda: (n[0], n[-1], n[4095]))
n[0:3] = b"abc"
check("slice", lambda: n[0:3])
n[4093:] = bytearray(b"xyz")
check("tail", lambda: (n[-3:], n[4095]))
n[5] = 7
check("index", lambda: (n[5], n[3:6]))
n[10:12] = memoryview(b"mv")
n[12:14] = array.array("b", [1, 2])
check("sources", lambda: n[10:14])
check("too big", lambda: setitem(0, 256))
check("negative", lambda: setitem(0, -1))
check("lengths", lambda: setitem(slice(0, 2), b"a"))
check("list", lambda: setitem(slice(0, 2), [1, 2]))
check("wide items", lambda: setitem(slice(0, 2), array.array("H", [1, 2])))
check("step", lambda: n[0:10:2])
check("index range", lambda: n[4096])
check("delete", lambda: delitem(0))
check("empty slice", lambda: n[5:5])
check("unchanged", lambda: n[0:6])

import rotaryio
check("divisor 0", lambda: rotaryio.IncrementalEncoder(board.D5, board.D6, divisor=0))
check("divisor 128", lambda: rotaryio.IncrementalEncoder(board.D5, board.D6, divisor=128))
check("not a pin", lambda: rotaryio.IncrementalEncoder(board.D5, 6))
e = rotaryio.IncrementalEncoder(board.D5, board.D6)
check("fresh", lambda: (e.position, e.divisor))
e.position = -7
e.divisor = 127
check("set", lambda: (e.position, e.divisor))
check("set divisor 0", lambda: setattr(e, "divisor", 0))
e.deinit()
e.deinit()
check("deinit", lambda: e.position)
with rotaryio.IncrementalEncoder(board.D5, board.D6, divisor=2) as w:
    check("with", lambda: w.divisor)
check("after with", lambda: w.divisor)
u = board.UART()
u.timeout = 0.0003
check("uart timeout rounds", lambda: u.timeout)
u.timeout = 2.5
check("uart timeout", lambda: u.timeout)
check("uart negative", lambda: setattr(u, "timeout", -1))
"""

NVM_EXPECTED = """\
type (True, 4096, True)
erased (255, 255, 255)
slice bytearray(b'abc')
tail (bytearray(b'xyz'), 122)
index (7, bytearray(b'\\xff\\xff\\x07'))
sources bytearray(b'mv\\x01\\x02')
too big ValueError bytes must be 0-255
negative ValueError bytes must be 0-255
lengths ValueError Slice and value different lengths.
list NotImplementedError array/bytes required on right side
wide items ValueError Array values should be single bytes.
step NotImplementedError only slices with step=1 (aka None) are supported
index range IndexError index out of range
delete TypeError 'ByteArray' object doesn't support item deletion
empty slice bytearray(b'')
unchanged bytearray(b'abc\\xff\\xff\\x07')
divisor 0 ValueError divisor must be 1-127
divisor 128 ValueError divisor must be 1-127
not a pin TypeError pin_b must be of type Pin, not int
fresh (0, 4)
set (-7, 127)
set divisor 0 ValueError divisor must be 1-127
deinit ValueError Object has been deinitialized and can no longer be used. Create a new object.
with 2
after with ValueError Object has been deinitialized and can no longer be used. Create a new object.
uart timeout rounds 0.0003
uart timeout 2.5
uart negative ValueError timeout must be >= 0
"""


class Modules(unittest.TestCase):
    maxDiff = None

    def test_nvm_and_rotaryio_edge_cases(self):
        status, out, err = run(NVM_CASES)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, NVM_EXPECTED)


RESET = """\
import microcontroller
n = microcontroller.nvm
if n[0:4] == b"\\xff\\xff\\xff\\xff":
    n[0:4] = b"boot"
    print("resetting")
    microcontroller.reset()
    print("not reached")
print("after reset", n[0:4])
n[0:4] = b"done"
"""


class AcrossBoots(unittest.TestCase):
    def test_nvm_kept_and_reset_reboots(self):
        drive = quick_drive(code__py=RESET)
        board = Board(drive)
        try:
            out = board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        self.assertIn(b"resetting\r\n", out)
        self.assertNotIn(b"not reached", out)
        # The reboot starts the firmware afresh: its banner again, then the second run.
        after = out.split(b"resetting\r\n", 1)[1]
        self.assertIn(b"Board ID:", after)
        self.assertIn(b"after reset bytearray(b'boot')\r\n", after)
        # A later start of the board on the same flash finds what the last run wrote.
        board = Board(drive, flash=board.flash)
        try:
            out = board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        self.assertIn(b"after reset bytearray(b'done')\r\n", out)


ENCODER = """\
import board, digitalio, rotaryio
button = digitalio.DigitalInOut(board.D4)
button.switch_to_input(pull=digitalio.Pull.UP)
enc = rotaryio.IncrementalEncoder(board.D5, board.D6)
def report():
    while button.value:
        pass
    print("position", enc.position)
    while not button.value:
        pass
print("ready")
report()
# The divisor changes before the second position is printed, so the next turn, which the test
# sends after seeing that line, is counted with it from its first edge.
while button.value:
    pass
enc.divisor = 1
print("position", enc.position)
while not button.value:
    pass
report()
"""


class Encoder(unittest.TestCase):
    def test_turns_through_the_control_socket(self):
        drive = quick_drive(code__py=ENCODER)
        sock = socket_path()
        board = Board(drive, extra=["--control", sock])
        try:
            board.wait_for(b"ready\r\n")
            ctl = Control(sock)
            for turn, position in (("+3", 3), ("-2", 1), ("+1", 5)):
                self.assertEqual(ctl(f"encoder P_07 P_08 {turn}"), f"ok P_07 P_08 {turn}")
                self.assertEqual(ctl("pin P_06 0"), "ok P_06 0")
                board.wait_for(f"position {position}\r\n".encode())
                self.assertEqual(ctl("pin P_06 1"), "ok P_06 1")
            board.wait_for(PRESS_ANY_KEY)
            ctl.close()
        finally:
            board.close()


if __name__ == "__main__":
    unittest.main()
