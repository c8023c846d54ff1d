"""The board's drive: the FAT volume in the flash file, checked from outside with mtools and
fsck.fat, as a user reaches it."""
import os
import subprocess
import tempfile
import unittest

import time

from board import KELPIE, PRESS_ANY_KEY, Board, quick_drive, write

# The drive area "selkie" of the flash file; the FAT volume starts there (the partition table in
# front of it is generated, not stored).
DRIVE_OFFSET = 0x181000
DRIVE_SECTORS = 13296
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


def mtools(flash, *args, check=True):
    """Runs an mtools command on the drive of the flash file; returns its standard output."""
    cmd = [args[0], "-i", f"{flash}@@{DRIVE_OFFSET}"] + list(args[1:])
    r = subprocess.run(cmd, capture_output=True, env=ENV)
    if check and r.returncode != 0:
        raise AssertionError(f"{cmd}: {r.stderr.decode()}")
    return r.stdout


def mput(flash, name, data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data.encode() if isinstance(data, str) else data)
        f.flush()
        mtools(flash, "mcopy", "-o", f.name, "::" + name)


def fsck(flash):
    """fsck.fat's verdict on the volume (read-only): (exit status, report)."""
    with open(flash, "rb") as f:
        f.seek(DRIVE_OFFSET)
        volume = f.read(DRIVE_SECTORS * 512)
    with tempfile.NamedTemporaryFile(suffix=".img") as img:
        img.write(volume)
        img.flush()
        r = subprocess.run(["fsck.fat", "-n", img.name], capture_output=True)
        return r.returncode, r.stdout.decode() + r.stderr.decode()


def new_flash():
    return os.path.join(tempfile.mkdtemp(prefix="kelpie-drive-"), "flash.bin")


def boot(flash, until=PRESS_ANY_KEY, timeout=30.0):
    """Boots the board on the flash file until `until`, then stops it; returns the output."""
    board = Board(None, flash=flash)
    try:
        out = board.wait_for(until, timeout=timeout)
    finally:
        board.close()
    return out


DEFAULT_NAMES = [".fseventsd", ".metadata_never_index", ".Trashes", ".Trash-1000", "sd",
                 "settings.toml", "code.py", "lib", "boot_out.txt"]


def listing(flash, path="::/"):
    """The names in a folder of the drive."""
    names = mtools(flash, "mdir", "-b", path).decode().splitlines()
    return [os.path.basename(n.rstrip("/")) for n in names if n.strip()]


class FreshFlash(unittest.TestCase):
    """A fresh flash file through its first boots: formatting, code copied in, a program's files."""

    def test_first_boots(self):
        flash = new_flash()
        out = boot(flash)
        self.assertIn(b"Hello World!", out)
        self.assertEqual(sorted(listing(flash)), sorted(DEFAULT_NAMES))
        self.assertEqual(mtools(flash, "mtype", "::/code.py"), b'print("Hello World!")\n')
        self.assertEqual(mtools(flash, "mtype", "::/sd/placeholder.txt"),
                         b"SD cards mounted at /sd will hide this file from Python.\n")
        self.assertIn(b"SELKIE", mtools(flash, "mlabel", "-s", "::"))
        self.assertEqual(fsck(flash)[0], 0, fsck(flash)[1])

        # Copied in from outside: runs, and the default policy keeps Python from writing.
        mput(flash, "/code.py", "import os\n"
             "try:\n    open('/x', 'w')\nexcept OSError as e:\n    print('denied', e.args[0])\n"
             "print(os.stat('/code.py')[7] % 2, len(os.listdir('/')))\n")
        out = boot(flash)
        self.assertIn(b"denied 30", out)
        self.assertIn(b"0 9", out)

        # boot.py hands writing to Python: the program's files read back byte for byte.
        mput(flash, "/boot.py", "import storage\nstorage.remount('/', readonly=False)\n")
        mput(flash, "/code.py", """import os
def chunk(base, n):
    return bytes((k * 7 + k // 256) & 255 for k in range(base, base + n))
os.mkdir('/out')
with open('/out/big.bin', 'wb') as f:
    for base in range(0, 70000, 2000):
        f.write(chunk(base, min(2000, 70000 - base)))
with open('/out/text.txt', 'w') as f:
    f.write('line\\n' * 300)
with open('/out/big.bin', 'rb') as f:
    f.seek(65537)
    print('seek', f.read(3) == chunk(65537, 3))
os.rename('/out/text.txt', '/out/moved.txt')
print('written', os.stat('/out/big.bin')[6])
""")
        out = boot(flash)
        self.assertIn(b"seek True", out)
        self.assertIn(b"written 70000", out)
        want = bytes((k * 7 + k // 256) & 255 for k in range(70000))
        self.assertEqual(mtools(flash, "mtype", "::/out/big.bin"), want)
        self.assertEqual(mtools(flash, "mtype", "::/out/moved.txt"), b"line\n" * 300)
        self.assertEqual(fsck(flash)[0], 0, fsck(flash)[1])
        self.assertIn(b"boot.py output:", mtools(flash, "mtype", "::/boot_out.txt"))

    def test_erase_filesystem_formats_the_flash_drive(self):
        flash = new_flash()
        boot(flash)
        mput(flash, "/keep.txt", "gone after the erase")
        mput(flash, "/code.py", "import storage\nprint('erasing')\nstorage.erase_filesystem()\n")
        out = boot(flash, until=b"Hello World!")
        self.assertIn(b"erasing", out)
        self.assertEqual(sorted(listing(flash)), sorted(DEFAULT_NAMES))
        self.assertEqual(fsck(flash)[0], 0, fsck(flash)[1])

    def test_garbage_in_the_drive_area_is_formatted(self):
        flash = new_flash()
        boot(flash)
        with open(flash, "r+b") as f:
            f.seek(DRIVE_OFFSET)
            f.write(bytes((i * 131 + 7) & 255 for i in range(64 * 1024)))
        out = boot(flash)
        self.assertIn(b"Hello World!", out)
        self.assertEqual(fsck(flash)[0], 0, fsck(flash)[1])
        with open(flash, "rb") as f:
            f.seek(DRIVE_OFFSET - 4096)
            self.assertEqual(f.read(4096), b"\xff" * 4096, "the nvm area before it was touched")

    def test_a_corrupt_fat_gives_errors_not_hangs(self):
        flash = new_flash()
        boot(flash)
        mput(flash, "/settings.toml", "SELKIE_SAFE_MODE_DELAY = 0\n")
        for i in range(6):
            mput(flash, f"/lib/m{i}.txt", "data %d " % i * 300)
        # The FAT and the root directory behind the boot sector, overwritten with noise.
        with open(flash, "r+b") as f:
            f.seek(DRIVE_OFFSET + 512)
            f.write(bytes((i * 7919 + 13) & 255 for i in range(40 * 512)))
        # Walk whatever the drive now holds from the prompt: errors are fine, hangs are not.
        walker = ("import os\n"
                  "def walk(path, depth):\n"
                  "    try:\n"
                  "        names = os.listdir(path)\n"
                  "    except OSError:\n"
                  "        return\n"
                  "    for name in names[:30]:\n"
                  "        p = path.rstrip('/') + '/' + name\n"
                  "        try:\n"
                  "            if os.stat(p)[0] & 0x4000:\n"
                  "                if depth < 3:\n"
                  "                    walk(p, depth + 1)\n"
                  "            else:\n"
                  "                with open(p, 'rb') as f:\n"
                  "                    while f.read(512):\n"
                  "                        pass\n"
                  "        except (OSError, UnicodeError):\n"
                  "            pass\n"
                  "walk('/', 0)\n"
                  "print('walked', 6 * 7)\n")
        board = Board(None, flash=flash)
        try:
            board.wait_for(PRESS_ANY_KEY, timeout=20)
            board.send(b"\r")
            board.wait_for(b">>> ", timeout=10)
            board.send(b"exec(" + repr(walker).encode() + b")\r")
            out = board.wait_for(b"walked 42", timeout=30)
        finally:
            board.kill()
            board.close()
        self.assertNotIn(b"Traceback", out.split(b">>> ", 1)[1])

    def test_a_second_simulator_on_the_same_flash_is_refused(self):
        flash = new_flash()
        first = Board(None, flash=flash)
        try:
            first.wait_for(PRESS_ANY_KEY, timeout=30)
            r = subprocess.run([KELPIE, "--flash", flash], capture_output=True, timeout=10,
                               stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 2)
            self.assertIn(b"in use by another simulator", r.stderr)
        finally:
            first.close()


# A program that does random file operations over nested folders and checks every file against
# its own record of what each should hold; near the end it fills the drive until OSError 28.
RANDOM_OPS = r"""
import os
seed = 12345
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    return (seed >> 8) % n
# What each file must hold, as (tag, length) pieces: the bytes are made again to compare.
files = {}
dirs = ['/w']
os.mkdir('/w')
def piece(tag, n):
    return bytes((tag + i * 13) & 255 for i in range(n))
def expected(p):
    return b''.join(n if t == 'cut' else piece(t, n) for t, n in files[p])
def pick():
    return sorted(files)[rnd(len(files))]
errors = 0
for step in range(2000):
    op = rnd(9)
    d = dirs[rnd(len(dirs))]
    try:
        if op <= 1:
            p = d + '/f%d' % rnd(12)
            if p not in dirs:
                n = rnd(1200)
                with open(p, 'wb') as f:
                    f.write(piece(step, n))
                files[p] = [(step, n)]
        elif op == 2 and files:
            p = pick()
            n = rnd(700)
            with open(p, 'ab') as f:
                f.write(piece(step, n))
            files[p].append((step, n))
        elif op == 3 and files:
            p = pick()
            data = expected(p)
            n = rnd(len(data) + 1)
            with open(p, 'wb') as f:
                f.write(data[:n])
            files[p] = [(step, 0)] if n == 0 else []
            if n:
                # Keep the record short: the cut file is one piece of known bytes.
                files[p] = [('cut', data[:n])]
        elif op == 4 and files:
            p = pick()
            q = dirs[rnd(len(dirs))] + '/r%d' % rnd(12)
            if q not in files and q not in dirs:
                os.rename(p, q)
                files[q] = files.pop(p)
        elif op == 5 and files:
            p = pick()
            os.remove(p)
            del files[p]
        elif op == 6 and len(dirs) < 12:
            p = d + '/d%d' % rnd(10)
            if p not in dirs and p not in files:
                os.mkdir(p)
                dirs.append(p)
        elif op == 7 and len(dirs) > 1:
            p = dirs[-1]
            if not any(k.startswith(p + '/') for k in files) and not any(
                    x.startswith(p + '/') for x in dirs):
                os.rmdir(p)
                dirs.remove(p)
        elif op == 8 and files:
            p = pick()
            with open(p, 'rb') as f:
                if f.read() != expected(p):
                    errors += 1
                    print('differs', p)
    except OSError as e:
        print('unexpected', e, op, step)
        errors += 1
# Fill the drive: only OSError 28 may come, and nothing else may change.
full = None
f = open('/w/fill.bin', 'wb')
chunk = bytes(4096)
try:
    for i in range(3000):
        f.write(chunk)
except OSError as e:
    full = e.args[0]
f.close()
os.remove('/w/fill.bin')
for p in files:
    with open(p, 'rb') as f:
        if f.read() != expected(p):
            errors += 1
            print('changed', p)
print('full', full, 'errors', errors, 'files', len(files), 'dirs', len(dirs))
for p in sorted(files):
    data = expected(p)
    print('F', p, len(data), sum(data) & 0xFFFF)
print('end')
"""


class RandomOperations(unittest.TestCase):
    def test_volume_stays_consistent(self):
        flash = new_flash()
        boot(flash)
        mput(flash, "/boot.py", "import storage\nstorage.remount('/', readonly=False)\n")
        mput(flash, "/code.py", RANDOM_OPS)
        out = boot(flash, until=b"end\r\n", timeout=120)
        text = out.decode("utf-8", "replace")
        self.assertIn("full 28 errors 0", text)
        self.assertNotIn("unexpected", text)
        code, report = fsck(flash)
        self.assertEqual(code, 0, report)
        for line in text.splitlines():
            if line.startswith("F "):
                _, path, size, total = line.split()
                data = mtools(flash, "mtype", "::" + path)
                self.assertEqual(len(data), int(size), path)
                self.assertEqual(sum(data) & 0xFFFF, int(total), path)


class HostDirectoryDrive(unittest.TestCase):
    def test_a_host_edit_reloads_and_a_program_write_does_not(self):
        drive = quick_drive(boot__py="import storage\nstorage.remount('/', readonly=False)\n",
                            code__py="open('/log.txt', 'a').write('x')\nprint('first')\n")
        board = Board(drive)
        try:
            board.wait_for(PRESS_ANY_KEY, timeout=20)
            time.sleep(1.0)
            self.assertEqual(board.output.count(b"soft reboot"), 0,
                             "the program's own write reloaded it")
            write(drive, "code.py", "print('second')\n")
            out = board.wait_for(b"second", timeout=10)
            self.assertIn(b"soft reboot", out)
        finally:
            board.close()

    def test_the_directory_holds_no_more_than_the_board_drive(self):
        drive = quick_drive(boot__py="import storage\nstorage.remount('/', readonly=False)\n",
                            code__py="""import os
f = open('/big.bin', 'wb')
written = 0
try:
    for i in range(2000):
        f.write(bytes(4096))
        written += 4096
except OSError as e:
    print('full', e.args[0], written // 4096)
f.close()
os.remove('/big.bin')
with open('/small.txt', 'w') as f:
    f.write('fits again')
print(open('/small.txt').read())
""")
        board = Board(drive)
        try:
            out = board.wait_for(PRESS_ANY_KEY, timeout=20)
        finally:
            board.close()
        # 13,159 clusters of 512 bytes, less what the drive's own files take.
        self.assertRegex(out, rb"full 28 16[0-4][0-9]\r\n")
        self.assertIn(b"fits again", out)

    def test_erase_filesystem_refuses_a_host_directory(self):
        drive = quick_drive(code__py="import storage\ntry:\n    storage.erase_filesystem()\n"
                            "except OSError as e:\n    print('refused', e)\n")
        board = Board(drive)
        try:
            out = board.wait_for(PRESS_ANY_KEY, timeout=20)
            self.assertIn(b"refused Cannot erase a host directory drive", out)
        finally:
            board.close()
        self.assertTrue(os.path.exists(os.path.join(drive, "code.py")))


class Supervisor(unittest.TestCase):
    def test_settings_and_reset_requests(self):
        """One flash through several boots: sizes out of range are noted and ignored, invalid
        UTF-8 never becomes text, the drive is mounted again after a program unmounted it, and a
        programmatic safe-mode request survives the reset."""
        flash = new_flash()
        boot(flash)
        mput(flash, "/settings.toml", b"SELKIE_PYSTACK_SIZE = 100000000\nSELKIE_HEAP_START_SIZE = 16\n"
             b"SELKIE_SAFE_MODE_DELAY = nan\nBAD = \"\xff\xfe\"\nSURROGATE = \"\\ud800\"\n"
             b"GOOD = \"caf\xc3\xa9\"\n")
        mput(flash, "/boot.py", "print('boot ran')\n")
        mput(flash, "/code.py", """import os, storage
print('env', os.getenv('BAD'), os.getenv('SURROGATE'), os.getenv('GOOD'))
print('listing', len(os.listdir('/')))
storage.umount('/')
""")
        board = Board(None, flash=flash)
        try:
            board.wait_for(PRESS_ANY_KEY, timeout=20)
            board.send(b"\x04")  # Ctrl-D: run again; the drive is there again
            out = board.wait_for(b"listing", count=2, timeout=20)
        finally:
            board.close()
        self.assertIn("env None None café".encode(), out)
        self.assertIn(b"listing 10", out)
        boot_out = mtools(flash, "mtype", "::/boot_out.txt")
        self.assertIn(b"SELKIE_PYSTACK_SIZE is out of range; the default is used.", boot_out)
        self.assertIn(b"SELKIE_HEAP_START_SIZE is out of range; the default is used.", boot_out)
        self.assertIn(b"boot ran", boot_out)

        # A safe-mode request kept across the reset (the simulator's reboot carries the word the
        # chip keeps in its watchdog scratch register): here the programmatic one, as
        # microcontroller.on_next_reset(RunMode.SAFE_MODE) stores it.
        board = Board(None, flash=flash, env={"KELPIE_RETAINED_WORD": "ad000aaf"})
        try:
            out = board.wait_for(b"Press reset to exit safe mode.", timeout=20)
        finally:
            board.close()
        self.assertIn(b"The `microcontroller` module was used to boot into safe mode.", out)
        self.assertNotIn(b"boot.py output:", out)


    def test_safe_mode_window_blinks_yellow(self):
        drive = quick_drive(code__py="")
        write(drive, "settings.toml", "SELKIE_SAFE_MODE_DELAY = 0.6\n")
        trace = drive + ".trace"
        board = Board(drive, trace=trace)
        try:
            board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        events = []
        with open(trace) as f:
            for line in f:
                ms, what, *rest = line.split()
                if what == "led":  # the LED pin's own lines are beside them
                    events.append((int(ms), int(rest[0], 16)))
        # 125 ms of 0x303000 in every 250 ms of the 600 ms window, before the program's own blink.
        window = [(t, c) for t, c in events if t < events[0][0] + 600 + 50]
        ons = [t for t, c in window if c == 0x303000]
        self.assertEqual(len(ons), 3, events)
        for a, b in zip(ons, ons[1:]):
            self.assertTrue(230 <= b - a <= 290, events)
        offs = [t for t, c in window if c == 0 and t > ons[0]]
        self.assertTrue(100 <= offs[0] - ons[0] <= 170, events)


class RunOnTheDrive(unittest.TestCase):
    def test_run_puts_the_file_on_a_fresh_drive(self):
        with tempfile.TemporaryDirectory() as d:
            prog = os.path.join(d, "p.py")
            with open(prog, "w") as f:
                f.write("import os\nprint(sorted(os.listdir('/')), open('/code.py').read()[:5])\n")
            r = subprocess.run([KELPIE, "run", prog], capture_output=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"'code.py'", r.stdout)
            self.assertIn(b"'lib'", r.stdout)
            self.assertIn(b"impor", r.stdout)

    def test_run_with_a_drive_directory_runs_the_file_there(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "helper.py"), "w") as f:
                f.write("VALUE = 41\n")
            prog = os.path.join(d, "main_prog.py")
            with open(prog, "w") as f:
                f.write("import helper\nprint(helper.VALUE + 1)\n")
            r = subprocess.run([KELPIE, "run", prog, "--drive", d], capture_output=True,
                               timeout=30)
            self.assertEqual((r.returncode, r.stdout), (0, b"42\n"), r.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "code.py")))
            outside = os.path.join(tempfile.mkdtemp(), "x.py")
            with open(outside, "w") as f:
                f.write("print(1)\n")
            r = subprocess.run([KELPIE, "run", outside, "--drive", d], capture_output=True,
                               timeout=30)
            self.assertEqual(r.returncode, 2)
            self.assertIn(b"must be a file inside it", r.stderr)


if __name__ == "__main__":
    unittest.main()
