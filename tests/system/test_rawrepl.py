"""The raw prompt and raw paste, byte by byte, and the host client that uses them."""
import os
import subprocess
import sys
import tempfile
import unittest

from board import KELPIE, PRESS_ANY_KEY, Board, quick_drive

RAW_BANNER = b"raw REPL; CTRL-B to exit\r\n>"
HERE = os.path.dirname(os.path.abspath(__file__))
REMOTE = os.path.join(HERE, "..", "..", "tools", "kelpie-remote.py")


class RawPrompt(unittest.TestCase):
    def setUp(self):
        self.board = Board(quick_drive())
        self.board.wait_for(PRESS_ANY_KEY)
        self.board.send(b"\r")  # any key: the prompt
        self.board.wait_for(b">>> ")
        self.board.send(b"\x01")
        self.mark = len(self.board.wait_for(RAW_BANNER))

    def tearDown(self):
        self.board.kill()

    def exchange(self, data, until):
        start = len(self.board.output)
        before = self.board.output.count(until)
        self.board.send(data)
        self.board.wait_for(until, before + 1)
        return self.board.output[start:]

    def test_statement_output_and_markers(self):
        got = self.exchange(b"print(1)\x04", b"\x04\x04>")
        self.assertEqual(got, b"OK1\r\n\x04\x04>")

    def test_source_far_beyond_the_receive_queue_arrives_whole(self):
        # 20 KiB sent at once, without raw paste's windows: the console holds the sender back
        # instead of dropping what does not fit.
        lines = [b"n = 0"] + [b"n += %d" % i for i in range(2400)] + [b"print(n)"]
        source = b"\n".join(lines)
        self.assertGreater(len(source), 20000)
        got = self.exchange(source + b"\x04", b"\x04\x04>")
        self.assertEqual(got, b"OK%d\r\n\x04\x04>" % sum(range(2400)))

    def test_exception_output_between_markers(self):
        got = self.exchange(b"1/0\x04", b"\x04>")
        self.assertTrue(got.startswith(b"OK\x04Traceback (most recent call last):\r\n"), got)
        self.assertTrue(got.endswith(b"ZeroDivisionError: division by zero\r\n\x04>"), got)

    def test_ctrl_d_on_empty_buffer_reboots_into_raw_prompt(self):
        got = self.exchange(b"\x04", RAW_BANNER)
        self.assertTrue(got.startswith(b"OK\r\n"), got)
        self.assertIn(b"soft reboot\r\n", got)
        self.assertNotIn(b"code.py output", got)

    def test_raw_paste_refused_without_a(self):
        got = self.exchange(b"\x05B\x01", b">")
        self.assertEqual(got, b"R\x00>")

    def test_raw_paste_windows(self):
        got = self.exchange(b"\x05A\x01", b"R\x01\x80\x00\x01")
        self.assertEqual(got, b"R\x01\x80\x00\x01")
        # 300 bytes of source: a grant after the 128th and after the 256th byte.
        source = b"print(1)\n" + b"#" * 290 + b"\n"
        self.assertEqual(len(source), 300)
        start = len(self.board.output)
        # Each count is taken before the bytes go out: the answer may come back at once.
        grants = self.board.output.count(b"\x01")
        self.board.send(source[:128])
        self.board.wait_for(b"\x01", grants + 1)
        self.board.send(source[128:256])
        self.board.wait_for(b"\x01", grants + 2)
        ends = self.board.output.count(b"\x04>")
        self.board.send(source[256:] + b"\x04")
        self.board.wait_for(b"\x04>", ends + 1)
        got = self.board.output[start:]
        self.assertEqual(got, b"\x01\x01\x041\r\n\x04\x04>")

    def test_ctrl_b_returns_to_friendly_prompt(self):
        got = self.exchange(b"\x02", b">>> ")
        self.assertIn(b"Quillon Kelpie", got)


class RemoteClient(unittest.TestCase):
    def remote(self, drive, *args):
        # A flash file of its own: one simulator per flash file.
        flash = os.path.join(tempfile.mkdtemp(prefix="kelpie-flash-"), "f.bin")
        cmd = [sys.executable, REMOTE, "--sim", "--drive", drive, "--flash", flash, "--", *args]
        return subprocess.run(cmd, capture_output=True, timeout=60,
                              env=dict(os.environ, KELPIE=os.path.abspath(KELPIE)))

    def test_run_put_get_ls(self):
        drive = quick_drive()
        tmp = tempfile.mkdtemp()
        prog = os.path.join(tmp, "prog.py")
        with open(prog, "w") as f:
            f.write("for i in range(3):\n    print('line', i)\n")
        r = self.remote(drive, "run", prog)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(r.stdout, b"line 0\nline 1\nline 2\n")

        data = os.path.join(tmp, "data.bin")
        with open(data, "wb") as f:
            f.write(bytes(range(256)) * 3)
        # The drive belongs to the USB host until Python is given it.
        with open(os.path.join(drive, "boot.py"), "w") as f:
            f.write("import storage\nstorage.remount('/', readonly=False)\n")
        r = self.remote(drive, "put", data, "/copy.bin")
        self.assertEqual(r.returncode, 0, r)
        with open(os.path.join(drive, "copy.bin"), "rb") as f:
            self.assertEqual(f.read(), bytes(range(256)) * 3)
        back = os.path.join(tmp, "back.bin")
        r = self.remote(drive, "get", "/copy.bin", back)
        self.assertEqual(r.returncode, 0, r)
        with open(back, "rb") as f:
            self.assertEqual(f.read(), bytes(range(256)) * 3)
        r = self.remote(drive, "ls", "/")
        self.assertEqual(r.returncode, 0, r)
        self.assertIn(b"copy.bin\n", r.stdout)

    def test_run_reports_errors(self):
        drive = quick_drive()
        tmp = tempfile.mkdtemp()
        prog = os.path.join(tmp, "bad.py")
        with open(prog, "w") as f:
            f.write("print('before')\nraise ValueError('boom')\n")
        r = self.remote(drive, "run", prog)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"before\n")
        self.assertIn(b"ValueError: boom", r.stderr)


if __name__ == "__main__":
    unittest.main()
