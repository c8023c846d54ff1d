"""`kelpie run FILE` as a script runner: standard input, its end, Ctrl-C and signals."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

from board import KELPIE



def temporary_board(pid):
    """The temporary folder of a running `kelpie run` (where its open flash file lives)."""
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if "/kelpie-run." in target:
            return target[:target.index("/", target.index("/kelpie-run.") + 1)]
    raise AssertionError("no temporary board open")


def program(text):
    fd, path = tempfile.mkstemp(prefix="kelpie-prog-", suffix=".py")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


def run(text, stdin=b"", timeout=20):
    """(status, output) of `kelpie run` on `text` with `stdin` as its standard input."""
    proc = subprocess.run([KELPIE, "run", program(text)], input=stdin, capture_output=True,
                          timeout=timeout)
    return proc.returncode, proc.stdout.decode()


class StandardInput(unittest.TestCase):
    ECHO = ('import sys\n'
            'n = input("name? ")\n'
            'print("got", repr(n))\n'
            'try:\n'
            '    while True:\n'
            '        print(repr(input()))\n'
            'except EOFError:\n'
            '    print("end")\n')

    def test_lines_of_standard_input_are_input_lines(self):
        # LF, CR LF and CR all end a line; nothing is echoed; the last line needs no end; the end
        # of the input is EOFError.
        cases = [
            (b"Ann\n21\n", "name? got 'Ann'\n'21'\nend\n"),
            (b"Ann\r\n21\r\n\r\n", "name? got 'Ann'\n'21'\n''\nend\n"),
            (b"Ann\r21", "name? got 'Ann'\n'21'\nend\n"),
            (b"\tA b\x7f\n", "name? got '\\tA b\\x7f'\nend\n"),
            (b"", "name? Traceback"),
        ]
        for stdin, expected in cases:
            with self.subTest(stdin=stdin):
                status, out = run(self.ECHO, stdin)
                self.assertTrue(out.startswith(expected), out)
                self.assertEqual(status, 1 if stdin == b"" else 0)
        status, out = run(self.ECHO, b"")
        self.assertIn("EOFError", out)

    def test_empty_input_ends_the_program_every_time(self):
        # The end of input is seen even when the program waits for it before it has arrived.
        for _ in range(8):
            status, out = run('print(input("x"))\n', b"")
            self.assertEqual(status, 1)
            self.assertIn("EOFError", out)

    def test_sys_stdin_reads_to_the_end(self):
        status, out = run('import sys\n'
                          'print(repr(sys.stdin.readline()))\n'
                          'print(repr(sys.stdin.read(100)))\n'
                          'print(repr(sys.stdin.read(1)))\n', b"one\ntwo\nthree")
        self.assertEqual((status, out), (0, "'one\\n'\n'two\\nthree'\n''\n"))


class SourceAndBuild(unittest.TestCase):
    def test_byte_order_mark_and_name_escapes(self):
        bom = "\ufeff"
        cases = [
            (bom + 'print("bom")\n', (0, "bom\n")),
            (bom + 'if True:\n    print("indented after it")\n', (0, "indented after it\n")),
            (bom + '  print("x")\n', (1, 'Traceback (most recent call last):\n'
                                         '  File "code.py", line 1\n'
                                         'IndentationError: unexpected indent\n')),
            ('x = 1\ny = "\\N{EM DASH}"\n', (1, 'Traceback (most recent call last):\n'
                                                '  File "code.py", line 2\n'
                                                'NotImplementedError: unicode name escapes\n')),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(run(text), expected)

    def test_version_texts_carry_the_banner_date(self):
        status, out = run('import os, sys\n'
                          'print(open("/boot_out.txt").readline().split(";")[0])\n'
                          'print(sys.version)\n'
                          'print(os.uname().release, os.uname().version)\n')
        banner, version, uname = out.splitlines()
        date = banner.split(" on ")[1]
        self.assertRegex(date, r"^\d{4}-\d\d-\d\d$")
        self.assertTrue(version.endswith(banner), version)
        self.assertEqual(uname, banner.split()[2] + " " + banner.split(" ", 2)[2])


class ReadmeModules(unittest.TestCase):
    def test_every_module_the_readme_lists_as_there_imports(self):
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme) as f:
            text = f.read()
        section = text.split("\n## Modules\n")[1].split("\n## ")[0]
        present = section.split("\nComing")[0]
        names = [n for n in present.split("`")[1::2] if n.isidentifier()]
        self.assertIn("storage", names)
        status, out = run("for name in %r:\n"
                          "    try:\n"
                          "        __import__(name)\n"
                          "    except ImportError:\n"
                          "        print('missing', name)\n" % names)
        self.assertEqual((status, out), (0, ""))


BOARD_STACK = 24288  # the board's interpreter thread


class StackBudget(unittest.TestCase):
    # File operations, an import and printing at the deepest point native recursion reaches.
    DEEP = ('import os\n'
            'def work():\n'
            '    with open("/code.py") as f:\n'
            '        f.read(10)\n'
            '    os.listdir("/")\n'
            '    os.stat("/code.py")\n'
            '    try:\n'
            '        import no_such_module\n'
            '    except ImportError:\n'
            '        pass\n'
            '    print("x", end="")\n'
            'def dive(n):\n'
            '    try:\n'
            '        list(map(dive, [n + 1]))\n'
            '    except RuntimeError:\n'
            '        work()\n'
            'dive(0)\n'
            'print()\n')

    def deepest(self, *args):
        proc = subprocess.run([KELPIE, "run", *args], capture_output=True, timeout=60,
                              env=dict(os.environ, KELPIE_STACK_REPORT="1"))
        self.assertEqual(proc.returncode, 0, proc.stdout)
        self.assertTrue(proc.stdout.endswith(b"x\n"), proc.stdout)
        report = proc.stderr.decode().split("deepest stack use ")[1].split()
        return int(report[0]), int(report[2])

    def test_the_board_stack_holds_file_work_at_the_recursion_limit(self):
        drive = tempfile.mkdtemp(prefix="kelpie-drive-")
        code = os.path.join(drive, "code.py")
        with open(code, "w") as f:
            f.write(self.DEEP)
        # The flash drive, then a host directory as the drive.
        for args in [(program(self.DEEP),), (code, "--drive", drive)]:
            with self.subTest(drive=args[1:]):
                used, size = self.deepest(*args)
                if size != BOARD_STACK:
                    self.skipTest("the sanitizer build's frames are larger than the board's")
                self.assertLessEqual(used, size)
                self.assertGreater(used, size * 3 // 4)  # it did get near the limit


class Signals(unittest.TestCase):
    def start(self, text):
        proc = subprocess.Popen([KELPIE, "run", program(text)], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = proc.stdout.readline()
        self.assertEqual(line, b"ready\n")
        self.temp = temporary_board(proc.pid)
        return proc

    def finish(self, proc):
        out, _ = proc.communicate(timeout=20)
        # No temporary flash or drive stays behind.
        self.assertFalse(os.path.exists(self.temp), self.temp)
        return proc.returncode, out.decode()

    def test_ctrl_c_raises_keyboard_interrupt_in_the_program(self):
        proc = self.start('print("ready")\n'
                          'try:\n'
                          '    while True:\n'
                          '        pass\n'
                          'except KeyboardInterrupt:\n'
                          '    print("caught")\n')
        time.sleep(0.2)
        proc.send_signal(signal.SIGINT)
        self.assertEqual(self.finish(proc), (0, "caught\n"))

    def test_uncaught_interrupt_stops_native_loops_with_a_traceback(self):
        loops = [
            "sum(range(10**9))",
            "-1 in iter(range(10**9))",
            "max(x for x in range(10**9))",
            "min(zip(range(10**9), map(abs, range(10**9))))",
            "any(x < 0 for x in map(abs, range(10**9)))",
        ]
        for loop in loops:
            with self.subTest(loop=loop):
                proc = self.start(f'print("ready")\nx = 1\nprint({loop})\n')
                time.sleep(0.3)
                proc.send_signal(signal.SIGINT)
                status, out = self.finish(proc)
                self.assertEqual(status, 1)
                self.assertIn('File "code.py", line 3, in <module>\n', out)
                self.assertTrue(out.endswith("\nKeyboardInterrupt: \n"), out)

    def test_second_ctrl_c_and_termination_end_the_simulator_cleanly(self):
        # The program ignores Ctrl-C; a second one, SIGTERM and SIGHUP end the simulator.
        ignoring = ('print("ready")\n'
                    'while True:\n'
                    '    try:\n'
                    '        while True:\n'
                    '            pass\n'
                    '    except KeyboardInterrupt:\n'
                    '        pass\n')
        for signals, status in [((signal.SIGINT, signal.SIGINT), 130),
                                ((signal.SIGTERM,), 143), ((signal.SIGHUP,), 129)]:
            with self.subTest(signals=signals):
                proc = self.start(ignoring)
                for sig in signals:
                    time.sleep(0.2)
                    proc.send_signal(sig)
                self.assertEqual(self.finish(proc)[0], status)

    def test_closed_output_ends_the_simulator_cleanly(self):
        proc = self.start('print("ready")\nwhile True:\n    print(1)\n')
        proc.stdout.read(100)
        proc.stdout.close()
        self.assertEqual(proc.wait(20), 128 + signal.SIGPIPE)
        proc.stderr.close()
        self.assertFalse(os.path.exists(self.temp), self.temp)


if __name__ == "__main__":
    unittest.main()
