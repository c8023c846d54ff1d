"""The board's buses with parts on them: I2C registers, SPI loopback, UART loopback, the
bus-device helpers, locks and the clean-up after a run."""
import os
import re
import subprocess
import tempfile
import time
import tty
import unittest

from board import CTRL_D, KELPIE, PRESS_ANY_KEY, Board, quick_drive
from parts import Control, devices_file, pin_trace, socket_path
from test_pins import run

DEVICES = """\
[[i2c]]
kind = "registers"
address = 0x48
size = 8
data = [10, 11, 12, 13, 14, 15, 16, 17]

[[spi]]
kind = "loopback"
cs = "P_09"

[[uart]]
kind = "loopback"
"""

BUSES = """
import board, busio, digitalio, supervisor
from quillon_bus_device import I2CDevice, SPIDevice
def check(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)
i2c = board.I2C()
check("same bus", lambda: board.I2C() is board.SPRIG_I2C() is board.ZEPHYR_I2C() is board.I2C1())
check("scan unlocked", lambda: i2c.scan())
check("lock", lambda: (i2c.try_lock(), i2c.try_lock()))
check("scan", lambda: i2c.scan())
check("probe", lambda: (i2c.probe(0x48), i2c.probe(0x49)))
buf = bytearray(3)
i2c.writeto_then_readfrom(0x48, bytes([2]), buf)
check("select and read", lambda: list(buf))
i2c.writeto(0x48, bytes([6, 0xA6, 0xA7, 0xA0]))
i2c.writeto_then_readfrom(0x48, bytes([5, 0]), buf, out_end=1)
check("write wraps", lambda: list(buf))
check("absent", lambda: i2c.writeto(0x50, b"\\x00"))
check("absent errno", lambda: i2c.readfrom_into(0x50, bytearray(1)) if False else 0)
try:
    i2c.readfrom_into(0x50, bytearray(1))
except OSError as e:
    print("errno", e.errno)
check("empty in_buffer", lambda: i2c.writeto_then_readfrom(0x48, b"\\x00", bytearray(0)))
check("empty buffer", lambda: i2c.readfrom_into(0x48, bytearray(4), start=4))
check("bad address", lambda: i2c.writeto(0x80, b""))
big = bytearray(30)
view = memoryview(big)[10:20]
i2c.writeto(0x48, b"\\x00")
i2c.readfrom_into(0x48, view, start=-20)
check("start below -length", lambda: (list(big[:10]) == [0] * 10, list(big[10:14])))
i2c.writeto(0x48, b"\\x00")
i2c.readfrom_into(0x48, view, start=-3, end=-1)
check("negative range", lambda: list(big[17:20]))
i2c.unlock()
i2c.unlock()
check("relock", lambda: i2c.try_lock())
i2c.unlock()
dev = I2CDevice(i2c, 0x48)
with dev:
    dev.write_then_readinto(bytes([1]), buf)
    check("device read", lambda: list(buf))
    dev.write(bytes([0, 0x42]))
    dev.write(bytes([0]))
    dev.readinto(buf, end=2)
    check("device end", lambda: list(buf))
check("no device", lambda: I2CDevice(i2c, 0x50))
check("unlocked after probe", lambda: (i2c.try_lock(), i2c.unlock()))
check("no probe", lambda: type(I2CDevice(i2c, 0x50, probe=False)).__name__)
check("device address", lambda: I2CDevice(i2c, 128))
check("busio.I2C", lambda: busio.I2C(board.SCL, board.SDA))
check("busio.I2C not pin", lambda: busio.I2C(3, board.SDA))
check("busio.SPI", lambda: busio.SPI(board.SCK, MOSI=board.MOSI))
check("busio.SPI no data", lambda: busio.SPI(board.SCK))
check("busio.UART", lambda: busio.UART())

spi = board.SPI()
check("same spi", lambda: board.SPI() is board.SPI0())
check("spi unlocked", lambda: spi.write(b"x"))
spi.try_lock()
check("spi relock", lambda: spi.try_lock())
check("bits 16", lambda: spi.configure(bits=16))
check("polarity 2", lambda: spi.configure(polarity=2))
check("phase -1", lambda: spi.configure(phase=-1))
spi.configure(baudrate=1000000, polarity=1, phase=1)
check("frequency", lambda: spi.frequency)
spi.configure(baudrate=1000000)
cs = digitalio.DigitalInOut(board.D9)
device = SPIDevice(spi, cs, baudrate=2000000, extra_clocks=9)
check("cs idle", lambda: cs.value)
out = bytearray(4)
spi.write_readinto(b"\\x01\\x02\\x03\\x04", out)
check("not selected", lambda: list(out))
check("unequal", lambda: spi.write_readinto(b"ab", bytearray(3)))
check("empty", lambda: spi.write(b""))
spi.unlock()
with device as bus:
    bus.write_readinto(b"\\x05\\x06\\x07\\x08", out)
    check("selected", lambda: (list(out), cs.value, bus.frequency))
    bus.readinto(out, write_value=0x5A)
    check("write_value", lambda: list(out))
    bus.readinto(out)
    check("zeros", lambda: list(out))
check("cs after", lambda: (cs.value, spi.try_lock(), spi.unlock()))
check("chip_select type", lambda: SPIDevice(spi, board.D9))

class FakeBus:
    def __init__(self, fail):
        self.fail, self.locked = fail, False
    def try_lock(self):
        self.locked = True
        return True
    def unlock(self):
        self.locked = False
    def configure(self, **kw):
        if self.fail == "configure":
            raise OSError(5)
    def write(self, b):
        if self.fail == "write":
            raise OSError(5)
for fail in ("configure", "write"):
    fake = FakeBus(fail)
    try:
        with SPIDevice(fake, extra_clocks=1):
            pass
    except OSError:
        pass
    print("fake", fail, "locked", fake.locked)

uart = board.UART()
check("same uart", lambda: board.UART() is board.UART0() is board.SPRIG_SERIAL())
sent = bytes(range(4, 204))  # no Ctrl-C among them
uart.write(sent)
t = supervisor.ticks_ms()
while uart.in_waiting < 128 and supervisor.ticks_ms() - t < 5000:
    pass
t = supervisor.ticks_ms()
while supervisor.ticks_ms() - t < 300:  # the rest of the 200 arrives (and is dropped)
    pass
check("queued", lambda: uart.in_waiting)
check("no time-out", lambda: uart.timeout)
uart.timeout = 0.1
data = uart.read(200)
check("kept first 128", lambda: data == sent[:128])
uart.write(b"again")
t = supervisor.ticks_ms()
while uart.in_waiting < 5 and supervisor.ticks_ms() - t < 1000:
    pass
check("after reading", lambda: uart.read())
uart.timeout = 0.05
t = supervisor.ticks_ms()
check("time-out", lambda: (uart.read(3), supervisor.ticks_ms() - t >= 48))  # ms of 1/1024-s ticks
check("timeout value", lambda: uart.timeout)
print("ctrl-c")
uart.write(b"\\x03")
while True:
    pass
"""

BUSES_EXPECTED = """\
same bus True
scan unlocked RuntimeError Function requires lock
lock (True, False)
scan [72]
probe (True, False)
select and read [12, 13, 14]
write wraps [15, 0xA6, 0xA7]
absent OSError [Errno 5] Input/output error
absent errno 0
errno 5
empty in_buffer ValueError in_buffer length must be >= 1
empty buffer ValueError buffer length must be >= 1
bad address ValueError address must be 0-127
start below -length (True, [160, 11, 12, 13])
negative range [160, 11, 11]
relock True
device read [11, 12, 13]
device end [66, 11, 13]
no device ValueError No I2C device at address: 0x50
unlocked after probe (True, None)
no probe I2CDevice
device address ValueError device_address must be 0-127
busio.I2C NotImplementedError Use device tree to define I2C devices
busio.I2C not pin TypeError scl must be of type Pin, not int
busio.SPI NotImplementedError Use device tree to define SPI devices
busio.SPI no data ValueError Must provide MISO or MOSI pin
busio.UART NotImplementedError 
same spi True
spi unlocked RuntimeError Function requires lock
spi relock False
bits 16 ValueError bits must be 8-9
polarity 2 ValueError polarity must be 0-1
phase -1 ValueError phase must be 0-1
frequency 1000000
cs idle True
not selected [255, 255, 255, 255]
unequal ValueError buffer slices must be of equal length
empty None
selected ([5, 6, 7, 8], False, 2000000)
write_value [90, 90, 90, 90]
zeros [0, 0, 0, 0]
cs after (True, True, None)
chip_select type TypeError chip_select must be of type DigitalInOut or None, not Pin
fake configure locked False
fake write locked False
same uart True
queued 128
no time-out None
kept first 128 True
after reading b'again'
time-out (None, True)
timeout value 0.05
ctrl-c
""".replace("0xA6, 0xA7", "166, 167")


class Buses(unittest.TestCase):
    maxDiff = None

    def test_parts_on_the_buses(self):
        trace = devices_file("")  # any writable path
        status, out, err = run(BUSES, "--devices", devices_file(DEVICES), "--trace", trace)
        self.assertEqual(status, 1, err)
        expected = BUSES_EXPECTED.splitlines()
        got = out.splitlines()
        self.assertEqual(got[:len(expected)], expected)
        # Ctrl-C arriving on the board UART stops the program as it does on the console.
        self.assertEqual(got[-1], "KeyboardInterrupt: ", out)
        # The chip-select: high from the start (never a low glitch), low while selected.
        cs = [level for _, pin, level in pin_trace(trace) if pin == "P_09"]
        self.assertEqual(cs, [1, 0, 1], cs)


SESSION = """\
import board, supervisor
from quillon_bus_device import I2CDevice
uart = board.UART()  # its receive interrupt is on from here
i2c = board.I2C()
print("lock", i2c.try_lock(), "id", id(i2c))
spi = board.SPI()
spi.try_lock()
buf = bytearray(12500)
print("writing")
t = supervisor.ticks_ms()
try:
    spi.write(buf)
    print("finished")
except KeyboardInterrupt:
    print("interrupted, waited", supervisor.ticks_ms() - t >= 900)
print("probing")
try:
    I2CDevice(i2c, 0x48)  # the bus is held: it waits for it
except KeyboardInterrupt:
    print("probe interrupted")
"""


class AcrossRuns(unittest.TestCase):
    def test_locks_released_after_a_run_and_ctrl_c_while_waiting(self):
        drive = quick_drive(code__py=SESSION)
        sock = socket_path()
        board = Board(drive, extra=["--devices", devices_file(DEVICES), "--control", sock])
        try:
            ctl = None
            for run_number in (1, 2):
                board.wait_for(b"writing\r\n", run_number)
                ctl = ctl or Control(sock)
                time.sleep(0.1)
                self.assertEqual(ctl("uart send 03"), "ok 1 bytes")
                board.wait_for(b"probing\r\n", run_number)
                time.sleep(0.1)
                self.assertEqual(ctl("uart send 03"), "ok 1 bytes")
                board.wait_for(PRESS_ANY_KEY, run_number)
                if run_number == 1:
                    board.send(CTRL_D)
            out = board.output
            ctl.close()
        finally:
            board.close()
        # The board buses outlive the run; a lock the program kept is released at its end.
        runs = re.findall(rb"lock (\w+) id (\d+)\r\n", out)
        self.assertEqual(len(runs), 2, out)
        self.assertEqual([locked for locked, _ in runs], [b"True", b"True"])
        self.assertEqual(runs[0][1], runs[1][1])  # the same bus object in both runs
        # 12,500 bytes at 100 kHz take 1 s; the interrupted transfer is waited for.
        self.assertEqual(out.count(b"interrupted, waited True\r\n"), 2, out)
        # Waiting for a bus ends at Ctrl-C.
        self.assertEqual(out.count(b"probe interrupted\r\n"), 2, out)


PTY_PROGRAM = """\
import board
uart = board.UART()
uart.write(b"hello\\n")
uart.timeout = 10
print("got", uart.read(3))
"""


class PtyUart(unittest.TestCase):
    def test_the_far_end_is_a_pseudo_terminal(self):
        fd, path = tempfile.mkstemp(suffix=".py")
        with os.fdopen(fd, "w") as f:
            f.write(PTY_PROGRAM)
        proc = subprocess.Popen(
            [KELPIE, "run", path, "--devices", devices_file('[[uart]]\nkind = "pty"\n')],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = proc.stderr.readline().decode()
            self.assertRegex(line, r"^kelpie: uart0 on /dev/pts/\d+\n$")
            far = os.open(line.split()[-1], os.O_RDWR | os.O_NOCTTY)
            tty.setraw(far)
            seen = b""
            while not seen.endswith(b"\n"):
                seen += os.read(far, 100)
            os.write(far, b"abc")
            out, _ = proc.communicate(timeout=20)
            os.close(far)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.unlink(path)
        # Bytes sent before anyone opened the terminal wait in it, as on a real line.
        self.assertEqual(seen, b"hello\n")
        self.assertEqual(out, b"got b'abc'\n")
        self.assertEqual(proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
