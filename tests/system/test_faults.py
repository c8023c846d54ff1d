"""Faults the board must survive: outside input that is too large, printing that raises, exit
values that do not fit the result bits."""
import os
import subprocess
import tempfile
import unittest

from board import CTRL_D, DONE, KELPIE, PRESS_ANY_KEY, Board, quick_drive


def run_program(text):
    tmp = tempfile.mkdtemp()
    prog = os.path.join(tmp, "prog.py")
    with open(prog, "w") as f:
        f.write(text)
    return subprocess.run([KELPIE, "run", prog], capture_output=True, timeout=60,
                          stdin=subprocess.DEVNULL)


class Faults(unittest.TestCase):
    def test_exit_value_keeps_to_its_low_bits(self):
        for value, status in ((3, 3), (-1, 255), (256 + 7, 7), (None, 0), ("bye", 1)):
            with self.subTest(value=value):
                r = run_program(f"import sys\nsys.exit({value!r})\n")
                self.assertEqual(r.returncode, status, r)
        self.assertEqual(run_program("import sys\nsys.exit('bye')\n").stdout, b"bye\n")

    def test_exception_whose_str_raises(self):
        # The run loop prints the exception twice (to measure, then to save it): user code
        # that raises there must not reset the board.
        r = run_program("class E(Exception):\n"
                        "    def __str__(self):\n"
                        "        raise ValueError('no')\n"
                        "raise E()\n")
        self.assertEqual(r.returncode, 1, r)
        self.assertIn(b"Traceback (most recent call last):", r.stdout)

    def test_long_boot_output_file_from_the_host(self):
        drive = quick_drive(boot__py="")
        with open(os.path.join(drive, "boot_out.txt"), "wb") as f:
            f.write(b"x" * 5000)  # longer than any capture
        board = Board(drive)
        try:
            board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        with open(os.path.join(drive, "boot_out.txt"), "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"Quillon Kelpie"), text[:40])
        self.assertLessEqual(len(text), 512)

    def test_paste_larger_than_the_heap(self):
        board = Board(quick_drive())
        try:
            board.wait_for(PRESS_ANY_KEY)
            board.send(b"\r")
            board.wait_for(b">>> ")
            board.send(b"\x05")
            board.wait_for(b"paste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ")
            # The paste text lives in one heap block, and no block can be larger than a heap
            # area: 96 KiB cannot be held. Send in pieces as the echo shows them taken.
            chunk = b"#" * 1024
            for i in range(96):
                board.send(chunk)
                try:
                    board.wait_for(chunk[:1], (i + 1) * 1024, timeout=10)
                except AssertionError:
                    break  # the board stopped taking text: the heap is full
            board.send(CTRL_D)
            board.wait_for(b"MemoryError", timeout=30)
            # What was still on its way lands at the prompt: drop that line.
            prompts = board.output.count(b">>> ")
            board.send(b"\x03")
            board.wait_for(b">>> ", prompts + 1, timeout=30)
            board.send(b"print(6 * 7)\r")
            board.wait_for(b"42\r\n")
        finally:
            board.kill()


if __name__ == "__main__":
    unittest.main()
