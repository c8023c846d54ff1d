"""The supervisor module from a program's side: what runs next, run reasons, settings, the
previous traceback and the status bar."""
import os
import unittest

from board import CLEAR_LINE, CTRL_D, DONE, PRESS_ANY_KEY, Board, quick_drive, write

WRITABLE = 'import storage\nstorage.remount("/", readonly=False)\n'
STATUS = "\U0001F40D{} | 0.1.0"


class Supervisor(unittest.TestCase):
    def start(self, settings="", **files):
        drive = quick_drive(**files)
        if settings:
            with open(os.path.join(drive, "settings.toml"), "a") as f:
                f.write(settings)
        board = Board(drive)
        self.addCleanup(board.kill)
        return drive, board

    def finish(self, board):
        board.close()
        return board.output

    def test_next_code_file_runs_once(self):
        drive, board = self.start(
            code__py='import supervisor\nprint("code ran")\n'
                     'supervisor.set_next_code_file("other.py")\n',
            other__py='print("other ran")\n')
        board.wait_for(PRESS_ANY_KEY)
        board.send(CTRL_D)
        board.wait_for(PRESS_ANY_KEY, 2)
        board.send(CTRL_D)
        out = board.wait_for(PRESS_ANY_KEY, 3)
        self.finish(board)
        ran = [line for line in out.split(b"\r\n") if line.endswith(b" ran")]
        self.assertEqual(ran, [b"code ran", b"other ran", b"code ran"])

    def test_sticky_choice_restarts_at_once_until_cleared(self):
        _, board = self.start(
            boot__py=WRITABLE,
            code__py='import supervisor\n'
                     'supervisor.set_next_code_file("other.py", sticky_on_success=True,'
                     ' reload_on_success=True)\n',
            other__py='import supervisor\n'
                      'try:\n    n = int(open("/n.txt").read()) + 1\n'
                      'except OSError:\n    n = 1\n'
                      'open("/n.txt", "w").write(str(n))\n'
                      'print("run", n, supervisor.runtime.run_reason)\n'
                      'if n == 3:\n    supervisor.set_next_code_file(None)\n')
        board.wait_for(PRESS_ANY_KEY)
        board.send(CTRL_D)
        out = board.wait_for(PRESS_ANY_KEY, 2)
        self.finish(board)
        after = out.split(PRESS_ANY_KEY)[1]
        runs = [line for line in after.split(b"\r\n") if line.startswith(b"run ")]
        self.assertEqual(runs, [b"run 1 supervisor.RunReason.REPL_RELOAD",
                                b"run 2 supervisor.RunReason.REPL_RELOAD",
                                b"run 3 supervisor.RunReason.REPL_RELOAD"])
        # The run that cleared the choice was started with reload_on_success: the default
        # program follows at once, and only then the board waits.
        self.assertEqual(after.count(b"soft reboot\r\n"), 4)
        self.assertIn(b"run 3 supervisor.RunReason.REPL_RELOAD\r\n" + DONE + b"soft reboot\r\n"
                      + CLEAR_LINE + b"code.py output:\r\n" + DONE, after)

    def test_choices_that_are_refused_or_cleared(self):
        _, board = self.start(
            code__py='import supervisor\n'
                     'print("reason", supervisor.runtime.run_reason)\n'
                     'for args, kw in [(("missing.py",), {}), ((3,), {}),'
                     ' (("other.py",), {"working_directory": "/nowhere"}),'
                     ' (("other.py",), {"working_directory": 5})]:\n'
                     '    try:\n'
                     '        supervisor.set_next_code_file(*args, **kw)\n'
                     '    except (ValueError, TypeError) as e:\n'
                     '        print(type(e).__name__, e)\n'
                     'supervisor.set_next_code_file("other.py")\n'
                     'supervisor.set_next_code_file(None)\n',
            other__py='print("other ran")\n')
        board.wait_for(PRESS_ANY_KEY)
        board.send(CTRL_D)
        out = board.wait_for(PRESS_ANY_KEY, 2)
        self.finish(board)
        self.assertNotIn(b"other ran", out)
        lines = out.split(b"\r\n")
        self.assertEqual([l for l in lines if l.startswith(b"reason")],
                         [b"reason supervisor.RunReason.STARTUP",
                          b"reason supervisor.RunReason.REPL_RELOAD"])
        self.assertIn(b"ValueError File not found\r\n"
                      b"TypeError filename must be of type str or None, not int\r\n"
                      b"ValueError Invalid working_directory\r\n"
                      b"TypeError working_directory must be of type str or None, not int\r\n",
                      out)

    def test_reload_restarts_at_once_with_its_reason(self):
        _, board = self.start(
            boot__py=WRITABLE,
            code__py='import supervisor, os\n'
                     'print("reason", supervisor.runtime.run_reason)\n'
                     'if "again" not in os.listdir("/"):\n'
                     '    os.mkdir("/again")\n'
                     '    supervisor.reload()\n'
                     '    while True:\n        pass\n')
        out = board.wait_for(PRESS_ANY_KEY)
        self.finish(board)
        self.assertEqual(out.count(PRESS_ANY_KEY), 1)
        self.assertIn(b"reason supervisor.RunReason.STARTUP\r\n", out)
        self.assertIn(b"soft reboot\r\n", out)
        self.assertIn(b"reason supervisor.RunReason.SUPERVISOR_RELOAD\r\n", out)

    def test_working_directory_and_its_loss(self):
        # A working directory that is gone by the next run leaves the program in "/".
        drive, board = self.start(
            boot__py=WRITABLE,
            code__py='import supervisor, os\n'
                     'if "first" not in os.listdir("/"):\n'
                     '    os.mkdir("/first")\n'
                     '    supervisor.set_next_code_file("/prog.py", working_directory="/sub")\n'
                     'else:\n'
                     '    os.mkdir("/gone")\n'
                     '    supervisor.set_next_code_file("/prog.py", working_directory="/gone")\n'
                     '    os.rmdir("/gone")\n',
            prog__py='import os\nprint("cwd", os.getcwd())\n')
        os.mkdir(os.path.join(drive, "sub"))
        for n in range(1, 4):
            board.wait_for(PRESS_ANY_KEY, n)
            board.send(CTRL_D)
        out = board.wait_for(PRESS_ANY_KEY, 4)
        self.finish(board)
        cwds = [line for line in out.split(b"\r\n") if line.startswith(b"cwd")]
        self.assertEqual(cwds, [b"cwd /sub", b"cwd /"])

    def test_running_name_survives_the_program_freeing_its_choice(self):
        # other.py replaces the choice it was started from (freeing that block) with one of the
        # same size, then asks for a status bar: the bar must still name other.py.
        _, board = self.start(
            code__py='import supervisor\nsupervisor.set_next_code_file("other.py")\n',
            other__py='import supervisor\n'
                      'supervisor.set_next_code_file(None)\n'
                      'supervisor.set_next_code_file("abcde.py")\n'
                      'supervisor.status_bar.console = True\n'
                      'print("other ran")\n',
            abcde__py='print("abcde ran")\n')
        board.wait_for(PRESS_ANY_KEY)
        board.send(CTRL_D)
        board.wait_for(b"other ran")
        board.wait_for(PRESS_ANY_KEY, 2)
        titles = board.titles()
        self.finish(board)
        self.assertEqual(titles.count(STATUS.format("other.py")), 2)
        self.assertNotIn(STATUS.format("abcde.py"), titles)

    def test_settings(self):
        _, board = self.start(
            settings='X = 5\nY = "5"\nF = 1.5\nB = true\nBAD = "open\n',
            code__py='import supervisor\n'
                     'for key in ["X", "Y", "F", "B", "NONE"]:\n'
                     '    print(key, repr(supervisor.get_setting(key)))\n'
                     'print(supervisor.get_setting("NONE", 7))\n'
                     'try:\n    supervisor.get_setting("BAD")\n'
                     'except ValueError as e:\n    print("BAD", e)\n')
        board.wait_for(PRESS_ANY_KEY)
        out = self.finish(board)
        self.assertIn(b"X 5\r\nY '5'\r\nF 1.5\r\nB True\r\nNONE None\r\n7\r\n"
                      b"BAD Invalid value\r\n", out)

    def test_previous_traceback_and_status_bar(self):
        _, board = self.start(
            code__py='import supervisor\n'
                     't = supervisor.get_previous_traceback()\n'
                     'print(repr(t))\n'
                     'if t is None:\n    raise ValueError("first")\n'
                     'supervisor.status_bar.console = False\n'
                     'print("quiet")\n')
        board.wait_for(PRESS_ANY_KEY)
        first = board.titles()
        board.send(CTRL_D)
        board.wait_for(PRESS_ANY_KEY, 2)
        second = board.titles()[len(first):]
        out = self.finish(board)
        self.assertIn(STATUS.format("5@code.py ValueError"), first)
        self.assertIn(b"'Traceback (most recent call last):\\r\\n  File \"code.py\", line 5, in "
                      b"<module>\\r\\nValueError: first\\n'\r\n", out)
        # Switching the console channel off clears the title, then nothing more is sent.
        self.assertEqual(second[-1], "")
        self.assertIn(b"quiet", out)


if __name__ == "__main__":
    unittest.main()
