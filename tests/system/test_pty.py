"""The console on a pseudo-terminal, as terminal programs attach to it."""
import os
import re
import select
import subprocess
import tempfile
import time
import tty
import unittest

from board import KELPIE, quick_drive


class PseudoTerminal(unittest.TestCase):
    def test_prompt_over_pty(self):
        flash = os.path.join(tempfile.mkdtemp(prefix="kelpie-flash-"), "f.bin")
        proc = subprocess.Popen([KELPIE, "--drive", quick_drive(), "--flash", flash,
                                 "--console", "pty"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            line = proc.stdout.readline().decode()
            m = re.match(r"kelpie: console on (/dev/pts/\d+)", line)
            self.assertIsNotNone(m, line)
            fd = os.open(m.group(1), os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd)
            got = b""

            def wait_for(text, timeout=10.0):
                nonlocal got
                deadline = time.monotonic() + timeout
                while text not in got:
                    left = deadline - time.monotonic()
                    self.assertGreater(left, 0, got)
                    if select.select([fd], [], [], min(left, 0.2))[0]:
                        got += os.read(fd, 4096)

            # Keep pressing Enter until the prompt answers: the board may still be booting.
            deadline = time.monotonic() + 10
            while b">>> " not in got and time.monotonic() < deadline:
                os.write(fd, b"\r")
                try:
                    wait_for(b">>> ", 0.5)
                except AssertionError:
                    pass
            os.write(fd, b"print(40 + 2)\r")
            wait_for(b"42\r\n>>> ")
            os.close(fd)
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
