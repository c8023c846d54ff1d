"""Power loss: the simulator killed (SIGKILL) at random moments of a program that writes and
closes files leaves a flash file that boots, and every file closed before the last completed
flush holds its exact bytes."""
import os
import random
import re
import subprocess
import tempfile
import time
import unittest

from board import Board
from test_drive import ENV, DRIVE_OFFSET, boot, mput, new_flash

# Writes and closes files without end, keeping the newest WINDOW of them.
WINDOW = 200
WRITER = """import os
try:
    os.mkdir('/p')
except OSError:
    pass
names = os.listdir('/p')
n = max(int(name[1:]) for name in names) + 1 if names else 0
while True:
    with open('/p/f%05d' % n, 'wb') as f:
        f.write(bytes((n * 31 + i) & 255 for i in range(100 + (n * 37) % 1400)))
    os.sync()
    print('synced', n)
    try:
        os.remove('/p/f%05d' % (n - WINDOW))
    except OSError:
        pass
    n += 1
""".replace("WINDOW", str(WINDOW))


def expected(n):
    return bytes((n * 31 + i) & 255 for i in range(100 + (n * 37) % 1400))


class PowerLoss(unittest.TestCase):
    def test_kills_at_random_moments(self):
        rng = random.Random(16)
        flash = new_flash()
        boot(flash)
        mput(flash, "/settings.toml", "SELKIE_SAFE_MODE_DELAY = 0\n")
        mput(flash, "/boot.py", "import storage\nstorage.remount('/', readonly=False)\n")
        mput(flash, "/code.py", WRITER)
        synced = set()
        for kill in range(30):
            board = Board(None, flash=flash)
            try:
                # The drive mounted and takes writes again after every kill.
                board.wait_for(b"synced ", timeout=20)
                time.sleep(rng.uniform(0.0, 0.15))
                board.proc.kill()
                board.proc.wait()
            finally:
                board.kill()
                board.close()
            out = board.output.decode("utf-8", "replace")
            synced.update(int(m) for m in re.findall(r"synced (\d+)\r\n", out))
            newest = max(synced)
            with tempfile.TemporaryDirectory() as copy:
                r = subprocess.run(["mcopy", "-s", "-n", "-i", f"{flash}@@{DRIVE_OFFSET}", "::/p",
                                    copy], capture_output=True, env=ENV)
                self.assertEqual(r.returncode, 0, r.stderr)
                # Every file reported closed and flushed, and not yet removed by the writer.
                for n in range(max(0, newest + 2 - WINDOW), newest + 1):
                    if n not in synced:
                        continue
                    path = os.path.join(copy, "p", "f%05d" % n)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), expected(n), f"kill {kill}: file {n}")
        self.assertGreater(len(synced), 30)
        board = Board(None, flash=flash)
        try:
            board.wait_for(b"synced ", timeout=20)
        finally:
            board.kill()
            board.close()


if __name__ == "__main__":
    unittest.main()
