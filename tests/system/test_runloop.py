"""The supervisor run loop as a user meets it: boot messages, boot output, the wait and its keys."""
import os
import re
import subprocess
import tempfile
import time
import unittest

from board import (CLEAR_LINE, CTRL_D, DONE, KELPIE, PRESS_ANY_KEY, Board, quick_drive,
                   write)


def led_trace(path):
    """[(ms, colour)] of the status-LED lines of a trace file (pin lines are beside them)."""
    out = []
    with open(path) as f:
        for line in f:
            ms, what, *rest = line.split()
            assert what in ("led", "pin"), line
            if what == "led":
                out.append((int(ms), int(rest[0], 16)))
    return out


class FirstStart(unittest.TestCase):
    def test_empty_drive_boot_messages_and_boot_output(self):
        drive = tempfile.mkdtemp(prefix="kelpie-drive-")
        board = Board(drive)
        try:
            out = board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        self.assertNotIn(b"soft reboot", out)
        self.assertIn(DONE + CLEAR_LINE + b"Auto-reload is on. Simply save files over USB to run "
                      b"them or enter REPL to disable.\r\n\r\n" + PRESS_ANY_KEY, out)
        with open(os.path.join(drive, "boot_out.txt"), "rb") as f:
            boot_out = f.read()
        self.assertRegex(boot_out, rb"^Quillon Kelpie \S+ on \S+; Sprig RP2040 with rp2040\r\n"
                         rb"Board ID:quillon_sprig_rp2040_zephyr\r\nUID:[0-9A-F]{64}\r\n$")
        # The banner block is also shown on the console.
        self.assertIn(boot_out, out)

        # Unchanged on the next start: not rewritten, and no one-second pause for it.
        before = os.stat(os.path.join(drive, "boot_out.txt")).st_mtime_ns
        time.sleep(0.05)
        board = Board(drive, flash=board.flash)
        try:
            board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        self.assertEqual(os.stat(os.path.join(drive, "boot_out.txt")).st_mtime_ns, before)


class Runs(unittest.TestCase):
    def run_board(self, keys=b"", count=1, **files):
        drive = quick_drive(**files)
        board = Board(drive)
        try:
            out = board.wait_for(PRESS_ANY_KEY)
            for key in keys:
                board.send(bytes([key]))
                count += 1
                out = board.wait_for(PRESS_ANY_KEY, count)
        finally:
            board.close()
        return drive, out

    def test_file_order(self):
        cases = [
            ({"code__txt": "", "code__py": "", "main__py": ""}, b"code.txt"),
            ({"code__py": "", "main__py": ""}, b"code.py"),
            ({"main__py": "", "main__txt": ""}, b"main.py"),
            ({"main__txt": ""}, b"main.txt"),
        ]
        for files, expected in cases:
            with self.subTest(files=sorted(files)):
                _, out = self.run_board(**files)
                self.assertIn(CLEAR_LINE + expected + b" output:\r\n" + DONE, out)
                self.assertNotIn(b"WARNING", out)

    def test_two_extension_warning(self):
        _, out = self.run_board(code__py__txt="")
        self.assertIn(b"code.py.txt output:\r\nWARNING: Your code filename has two extensions\r\n"
                      + DONE, out)

    def test_no_code_file(self):
        _, out = self.run_board(lib__x__py="")
        self.assertNotIn(b" output:", out)
        self.assertIn(DONE, out)

    def test_ctrl_d_reloads(self):
        _, out = self.run_board(keys=CTRL_D, code__py="")
        self.assertEqual(out.count(b"soft reboot\r\n"), 1)
        self.assertEqual(out.count(b"code.py output:"), 2)
        after = out.split(b"soft reboot\r\n", 1)[1]
        self.assertIn(b"code.py output:\r\n" + DONE, after)

    def test_ctrl_d_versus_other_keys(self):
        # Any other key opens the prompt (its LED colour 0x303030 shows in the trace);
        # Ctrl-D goes straight to the next run.
        for key, prompt_seen in ((CTRL_D, False), (b"x", True)):
            with self.subTest(key=key):
                drive = quick_drive(code__py="")
                trace = os.path.join(drive, "..", os.path.basename(drive) + ".trace")
                board = Board(drive, trace=trace)
                try:
                    board.wait_for(PRESS_ANY_KEY)
                    board.send(key)
                    if prompt_seen:
                        board.wait_for(b">>> ")
                        board.send(CTRL_D)  # leave the prompt: soft reboot
                    out = board.wait_for(PRESS_ANY_KEY, 2)
                finally:
                    board.close()
                colours = [c for _, c in led_trace(trace)]
                self.assertEqual(0x303030 in colours, prompt_seen, colours)
                self.assertEqual(b">>> " in out, prompt_seen)
                self.assertEqual(out.count(b"soft reboot\r\n"), 1)

    def test_ctrl_c_stops_a_busy_loop(self):
        drive = quick_drive(code__py="print('spinning')\nwhile True:\n    pass\n")
        board = Board(drive)
        try:
            board.wait_for(b"spinning\r\n")
            board.send(b"\x03")
            out = board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        self.assertIn(b'  File "code.py", line 3, in <module>\r\nKeyboardInterrupt: \r\n' + DONE,
                      out)

    def test_boot_file_output_is_recorded(self):
        drive, out = self.run_board(boot__py="")
        with open(os.path.join(drive, "boot_out.txt"), "rb") as f:
            boot_out = f.read()
        self.assertTrue(boot_out.endswith(b"\r\nboot.py output:\r\n"), boot_out)
        # The clear-line sequence goes to the console only.
        self.assertNotIn(CLEAR_LINE, boot_out)
        self.assertIn(CLEAR_LINE + b"boot.py output:\r\n", out)

    def test_led_pattern_after_a_run(self):
        drive = quick_drive(code__py="")
        trace = drive + ".trace"
        board = Board(drive, trace=trace)
        try:
            board.wait_for(PRESS_ANY_KEY)
            time.sleep(0.7)
        finally:
            board.close()
        events = led_trace(trace)
        on = [t for t, c in events if c == 0x003000]
        self.assertEqual(len(on), 1, events)  # one green blink after a normal end
        off = [t for t, c in events if c == 0 and t > on[0]]
        self.assertTrue(off, events)
        self.assertGreaterEqual(off[0] - on[0], 90)
        self.assertLessEqual(off[0] - on[0], 200)

    def test_heap_and_stack_settings_fall_back_to_defaults(self):
        values = ["0", "-5", "100000000", "abc", "\"8192\"", "0x10000"]
        for value in values:
            with self.subTest(value=value):
                drive = quick_drive(code__py="")
                write(drive, "settings.toml", "SELKIE_SAFE_MODE_DELAY = 0\n"
                      f"SELKIE_HEAP_START_SIZE = {value}\nSELKIE_PYSTACK_SIZE = {value}\n")
                board = Board(drive)
                try:
                    out = board.wait_for(PRESS_ANY_KEY)
                finally:
                    board.close()
                self.assertIn(b"code.py output:\r\n" + DONE, out)
                bad = value in ("abc", "\"8192\"")
                self.assertEqual(b"An error occurred while retrieving 'SELKIE_HEAP_START_SIZE'"
                                 b":\r\nInvalid format\n" in out, bad, out)


class CommandLine(unittest.TestCase):
    def kelpie(self, *args):
        return subprocess.run([KELPIE, *args], capture_output=True, timeout=30,
                              stdin=subprocess.DEVNULL)

    def test_help_lists_the_options(self):
        r = self.kelpie("--help")
        self.assertEqual(r.returncode, 0)
        for opt in (b"--flash", b"--drive", b"--ram", b"--stack", b"--console", b"--trace",
                    b"--log", b"run FILE"):
            self.assertIn(opt, r.stdout)

    def test_bad_arguments_exit_2_with_one_line(self):
        tmp = tempfile.mkdtemp()
        short = os.path.join(tmp, "short.bin")
        with open(short, "wb") as f:
            f.write(b"x" * 100)
        cases = [
            ["--bogus"], ["stray"], ["--ram"], ["--ram", "lots"], ["--ram", "1k"],
            ["--stack", "-1"], ["--console", "serial"], ["--drive", os.path.join(tmp, "none")],
            ["run"], ["run", os.path.join(tmp, "missing.py")],
            ["--flash", short, "--drive", tmp], ["--trace", os.path.join(tmp, "no", "t")],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.kelpie(*args)
                self.assertEqual(r.returncode, 2, r)
                self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
                self.assertEqual(r.stdout, b"")
        with open(short, "rb") as f:
            self.assertEqual(f.read(), b"x" * 100)

    def test_run_prints_only_program_output(self):
        tmp = tempfile.mkdtemp()
        prog = os.path.join(tmp, "prog.py")
        with open(prog, "w") as f:
            f.write("pass\n")
        r = self.kelpie("run", prog)
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    unittest.main()
