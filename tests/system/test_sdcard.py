"""SD cards on the SPI bus: the simulated card over an image file, sdcardio.SDCard and FAT
volumes on it, checked from outside with mtools and fsck.fat."""
import os
import shutil
import struct
import subprocess
import tempfile
import textwrap
import unittest

from board import KELPIE

MIB = 1024 * 1024
PART_START = 2048  # the partition's first sector


def make_image(path, size, fat_bits=None):
    """An image of `size` bytes; with `fat_bits`, one partition from sector 2048 holding a FAT
    file system of that type."""
    with open(path, "wb") as f:
        f.truncate(size)
    if fat_bits is None:
        return
    sectors = size // 512 - PART_START
    kind = 0x0C if fat_bits == 32 else 0x06
    entry = struct.pack("<B3sB3sII", 0, b"\xff\xff\xfe", kind, b"\xff\xff\xfe", PART_START,
                        sectors)
    with open(path, "r+b") as f:
        f.seek(446)
        f.write(entry)
        f.seek(510)
        f.write(b"\x55\xaa")
    subprocess.run(["mkfs.fat", "-F", str(fat_bits), "-s", "1", "--offset", str(PART_START),
                    path, str(sectors // 2)], check=True, capture_output=True)


def mtools(image, *args, data=None):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run([args[0], "-i", "%s@@%d" % (image, PART_START * 512), *args[1:]],
                          input=data, capture_output=True, check=True, env=env).stdout


def fsck(image, size):
    """fsck.fat's status and output on the partition, copied out of the image."""
    fd, part = tempfile.mkstemp(suffix=".img")
    with open(image, "rb") as src, os.fdopen(fd, "wb") as dst:
        src.seek(PART_START * 512)
        dst.write(src.read(size - PART_START * 512))
    proc = subprocess.run(["fsck.fat", "-n", part], capture_output=True)
    os.unlink(part)
    return proc.returncode, proc.stdout.decode() + proc.stderr.decode()


class Card:
    """A folder with a card image and a description file wiring it to P_10."""

    def __init__(self, size=8 * MIB, fat_bits=None, part=True, **keys):
        self.dir = tempfile.mkdtemp(prefix="kelpie-sd-")
        self.image = os.path.join(self.dir, "card.img")
        self.size = size
        make_image(self.image, size, fat_bits)
        self.devices = os.path.join(self.dir, "devices.toml")
        extra = "".join("%s = %s\n" % (k, v) for k, v in keys.items())
        with open(self.devices, "w") as f:
            if part:
                f.write('[[spi]]\nkind = "sdcard"\ncs = "P_10"\nimage = "card.img"\n' + extra)

    def run(self, program, trace=False):
        """Runs `program`; (status, output, stderr, trace lines about the card)."""
        path = os.path.join(self.dir, "prog.py")
        with open(path, "w") as f:
            f.write(PRELUDE + textwrap.dedent(program))
        trace_path = os.path.join(self.dir, "trace.txt")
        proc = subprocess.run([KELPIE, "run", path, "--devices", self.devices, "--trace",
                               trace_path], capture_output=True, timeout=60)
        lines = []
        if os.path.exists(trace_path):
            with open(trace_path) as f:
                lines = [l.split(" ", 1)[1].strip() for l in f if " sdcard" in l]
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode(), lines

    def close(self):
        shutil.rmtree(self.dir)


PRELUDE = """\
import board, microcontroller, os, sdcardio, storage
def check(label, f):
    try:
        print(label, f())
    except Exception as e:
        print(label, type(e).__name__, e)
def card():
    return sdcardio.SDCard(board.SPI(), microcontroller.pin.P_10)
"""

FILES = """
sd = card()
vfs = storage.VfsFat(sd)
storage.mount(vfs, "/sd")
print("hello", repr(open("/sd/hello.txt").read()))
os.mkdir("/sd/logs")
data = bytes((i * 7 + i // 256) & 255 for i in range(50 * 1024))
with open("/sd/logs/big.bin", "wb") as f:
    for i in range(0, len(data), 1000):
        f.write(data[i:i + 1000])
with open("/sd/logs/lines.txt", "w") as f:
    for i in range(500):
        f.write("line %d of the log\\n" % i)
print("listing", sorted(os.listdir("/sd/logs")))
storage.umount("/sd")
sd.deinit()
print("done")
"""


def expected_files():
    data = bytes((i * 7 + i // 256) & 255 for i in range(50 * 1024))
    lines = "".join("line %d of the log\n" % i for i in range(500)).encode()
    return data, lines


class FatOnCard(unittest.TestCase):
    def check_volume(self, fat_bits, size):
        card = Card(size=size, fat_bits=fat_bits)
        self.addCleanup(card.close)
        mtools(card.image, "mcopy", "-", "::hello.txt", data=b"from the host\n")
        status, out, err, _ = card.run(FILES)
        self.assertEqual(status, 0, out + err)
        self.assertIn("hello 'from the host\\n'", out)
        self.assertIn("listing ['big.bin', 'lines.txt']", out)
        self.assertIn("done", out)
        data, lines = expected_files()
        self.assertEqual(mtools(card.image, "mtype", "::logs/big.bin"), data)
        self.assertEqual(mtools(card.image, "mtype", "::logs/lines.txt"), lines)
        code, report = fsck(card.image, size)
        self.assertEqual(code, 0, report)

    def test_files_left_open_are_flushed_before_the_card_goes(self):
        card = Card(size=16 * MIB, fat_bits=16)
        self.addCleanup(card.close)
        status, out, err, _ = card.run("""
            sd = card()
            storage.mount(storage.VfsFat(sd), "/sd")
            f = open("/sd/open.txt", "w")
            f.write("still open at the end\\n" * 100)
            print("ended")
        """)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(mtools(card.image, "mtype", "::open.txt"),
                         b"still open at the end\n" * 100)
        self.assertEqual(fsck(card.image, 16 * MIB)[0], 0)

    def test_fat16(self):
        self.check_volume(16, 16 * MIB)

    def test_fat32(self):
        self.check_volume(32, 40 * MIB)


BLOCKS = """
sd = card()
check("count", sd.count)
a = bytes(range(256)) * 4
sd.writeblocks(10, a)
sd.writeblocks(12, b"c" * 512)
buf = bytearray(1536)
sd.readblocks(10, buf)
check("read back", lambda: buf == a + b"c" * 512)
sd.writeblocks(13, b"d" * 512)
sd.writeblocks(20, b"e" * 512)
one = bytearray(512)
sd.readblocks(20, one)
check("one block", lambda: one == b"e" * 512)
check("odd buffer", lambda: sd.writeblocks(0, bytearray(1000)))
check("odd read buffer", lambda: sd.readblocks(0, bytearray(1000)))
check("empty read", lambda: sd.readblocks(0, bytearray(0)))
check("sync", sd.sync)
sd.deinit()
check("count after deinit", sd.count)
check("read after deinit", lambda: sd.readblocks(0, one))
check("deinit twice", sd.deinit)
"""


class Blocks(unittest.TestCase):
    def commands(self, trace, start):
        """The card's commands and stops from the first `cmd 25` on."""
        first = next(i for i, l in enumerate(trace) if l.startswith(start))
        return trace[first:]

    def test_version2_streams_writes_and_stops_before_a_read(self):
        card = Card(size=4 * MIB)
        self.addCleanup(card.close)
        status, out, err, trace = card.run(BLOCKS)
        self.assertEqual(status, 0, out + err)
        self.assertEqual(out.splitlines(), [
            "count 8192", "read back True", "one block True",
            "odd buffer ValueError Buffer must be a multiple of 512 bytes",
            "odd read buffer ValueError Buffer must be a multiple of 512 bytes",
            "empty read None", "sync None",
            "count after deinit ValueError Object has been deinitialized and can no longer be "
            "used. Create a new object.",
            "read after deinit ValueError Object has been deinitialized and can no longer be "
            "used. Create a new object.",
            "deinit twice None"])
        # Block addresses; two writes at 10-11 and 12 share one command 25, the read stops it,
        # a write at 20 after one ending at 13 stops the stream and starts a new one.
        self.assertEqual(self.commands(trace, "sdcard cmd 25"), [
            "sdcard cmd 25 10", "sdcard stop", "sdcard cmd 18 10", "sdcard cmd 12 0",
            "sdcard cmd 25 13", "sdcard stop", "sdcard cmd 25 20", "sdcard stop",
            "sdcard cmd 17 20", "sdcard cmd 18 0", "sdcard cmd 12 0"])
        with open(card.image, "rb") as f:
            f.seek(10 * 512)
            self.assertEqual(f.read(4 * 512), bytes(range(256)) * 4 + b"c" * 512 + b"d" * 512)
            f.seek(20 * 512)
            self.assertEqual(f.read(512), b"e" * 512)

    def test_version1_is_byte_addressed(self):
        card = Card(size=4 * MIB, version=1)
        self.addCleanup(card.close)
        status, out, err, trace = card.run(BLOCKS)
        self.assertEqual(status, 0, out + err)
        self.assertIn("count 8192", out)
        self.assertIn("read back True", out)
        self.assertIn("sdcard cmd 8 426", trace)  # answered "illegal": a version 1 card
        self.assertEqual(self.commands(trace, "sdcard cmd 25")[:3],
                         ["sdcard cmd 25 5120", "sdcard stop", "sdcard cmd 18 5120"])

    def test_card_data_of_262144_blocks(self):
        # A 128 MiB card: structure 1, byte 8 = 0, byte 9 = 255.
        card = Card(size=128 * MIB)
        self.addCleanup(card.close)
        status, out, err, _ = card.run('check("count", card().count)\n')
        self.assertEqual((status, out), (0, "count 262144\n"), err)

    def test_no_card(self):
        card = Card(part=False)
        self.addCleanup(card.close)
        status, out, err, trace = card.run("""
            check("no card", lambda: sdcardio.SDCard(board.SPI(), microcontroller.pin.P_10))
            import digitalio
            check("pin free", lambda: digitalio.DigitalInOut(microcontroller.pin.P_10).deinit())
            check("spi type", lambda: sdcardio.SDCard(1, microcontroller.pin.P_10))
        """)
        self.assertEqual(status, 0, out + err)
        lines = out.splitlines()
        self.assertEqual(lines[0], "no card OSError no SD card")
        self.assertEqual(lines[1], "pin free None")
        self.assertTrue(lines[2].startswith("spi type TypeError"), lines[2])
        self.assertIn("spi", lines[2])


FAILING = """
sd = card()
sd.writeblocks(0, b"a" * 1024)
sd.sync()
def attempt(label, f):
    try:
        f()
        print(label, "ok")
    except OSError as e:
        print(label, "OSError", e.errno)
for i in range(3):
    attempt("write", lambda: sd.writeblocks(2 + i, b"b" * 512))
attempt("read", lambda: sd.readblocks(0, bytearray(512)))
attempt("read2", lambda: sd.readblocks(0, bytearray(1024)))
sd.deinit()
"""


class Failures(unittest.TestCase):
    def run_failing(self, fail, after):
        card = Card(size=1 * MIB, fail='"%s"' % fail, after=after)
        self.addCleanup(card.close)
        status, out, err, trace = card.run(FAILING)
        self.assertEqual(status, 0, out + err)
        with open(card.image, "rb") as f:
            self.assertEqual(f.read(1024), b"a" * 1024, "data before the failure is intact")
            return out.splitlines(), trace, f.read(512)

    def test_modes(self):
        # Initialisation takes 9 commands (0, 8, 58, 55, 41, 58, 55, 41, 58, 9, 16 less one
        # round when the card is quick); the first writes take two more (25, stop).
        table = [
            ("busy", "write OSError 116", "read OSError 116"),
            ("no-token", "write ok", "read OSError 5"),
            ("reject-writes", "write OSError 5", "read ok"),
        ]
        for fail, write, read in table:
            with self.subTest(fail=fail):
                lines, trace, block2 = self.run_failing(fail, 12)
                self.assertEqual(lines[0], write, lines)
                self.assertEqual(lines[3], read, lines)
                if fail == "no-token":
                    self.assertEqual(lines[4], "read2 OSError 5")
                if fail == "reject-writes":
                    self.assertEqual(block2, b"\0" * 512, "a rejected block is not written")
                    # The failed streamed write is ended with the stop token.
                    i = trace.index("sdcard cmd 25 2")
                    self.assertEqual(trace[i + 1], "sdcard stop")


class BadImages(unittest.TestCase):
    def start(self, card):
        return subprocess.run([KELPIE, "run", "/dev/null", "--devices", card.devices],
                              capture_output=True, timeout=30)

    def test_refused_at_start(self):
        cases = [
            ("odd size", 1000, None, "not a non-zero multiple of 512"),
            ("v2 size", 100 * 512, None, "multiple of 512 KiB"),
            ("missing", 0, "missing", "No such file"),
            ("read-only", 1 * MIB, "readonly", "Permission denied"),
        ]
        for label, size, how, message in cases:
            with self.subTest(label):
                card = Card(size=max(size, 512))
                self.addCleanup(card.close)
                if how == "missing":
                    os.unlink(card.image)
                elif how == "readonly":
                    os.chmod(card.image, 0o444)
                else:
                    with open(card.image, "r+b") as f:
                        f.truncate(size)
                proc = self.start(card)
                if how == "readonly" and os.geteuid() == 0:
                    continue  # root opens it anyway
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(message, proc.stderr.decode())
                self.assertIn("devices.toml:1", proc.stderr.decode())


if __name__ == "__main__":
    unittest.main()
