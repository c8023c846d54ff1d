"""The friendly prompt in a real terminal: line editing, history, completion, auto-indent, paste
mode, Ctrl-C and Ctrl-D."""
import re
import shutil
import subprocess
import time
import unittest

from board import PRESS_ANY_KEY, Board, quick_drive
from terminal import Terminal


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
class Prompt(unittest.TestCase):
    def setUp(self):
        self.term = Terminal(quick_drive())
        # Closed also when the set-up fails (tearDown would not run, and the board would stay).
        self.addCleanup(self.term.close)
        self.term.wait_for("Press any key to enter the REPL")
        self.term.keys("Enter")
        self.term.wait_for(">>> ")

    def last(self):
        """The last line on screen without trailing blanks (erased cells show as blanks)."""
        return self.term.settle()[-1].rstrip()

    def test_statement_runs_and_prints(self):
        self.term.type("print(6 * 7)")
        self.term.keys("Enter")
        self.term.wait_for("42")
        self.assertEqual(self.last(), ">>>")

    def test_cursor_keys_home_end_and_delete(self):
        self.term.type("print('ac')")
        self.term.keys("Left", "Left", "Left")
        self.term.type("b")
        self.term.keys("Home")
        self.term.type("x=1,")
        self.term.keys("End")
        self.term.keys("BSpace")
        self.term.type(")")
        self.assertEqual(self.last(), ">>> x=1,print('abc')")
        self.term.keys("Home", "Delete", "Delete", "Delete", "Delete")
        self.assertEqual(self.last(), ">>> print('abc')")
        self.term.keys("Enter")
        self.term.wait_for("abc")

    def test_multibyte_characters_edit_as_units(self):
        self.term.type("s = 'é'")
        self.term.keys("Left")
        self.term.keys("BSpace")  # the whole é, not half of it
        self.assertEqual(self.last(), ">>> s = ''")
        self.term.type("ü")
        self.term.keys("Enter")
        self.term.type("print(len(s), s)")
        self.term.keys("Enter")
        self.term.wait_for("1 ü")

    def test_history(self):
        for n in range(3):
            self.term.type(f"print({n})")
            self.term.keys("Enter")
            self.term.wait_for(f"\n{n}\n")
        self.term.keys("Up", "Up")
        self.assertEqual(self.last(), ">>> print(1)")
        self.term.keys("Down")
        self.assertEqual(self.last(), ">>> print(2)")
        self.term.keys("Down")
        self.assertEqual(self.last(), ">>>")

    def test_tab_at_line_start_indents(self):
        self.term.keys("Tab")
        self.term.type("x")
        self.assertEqual(self.last(), ">>>     x")
        self.term.keys("Home", "Left", "Left")  # the cursor stays inside the line
        self.term.type("y")
        self.assertEqual(self.last(), ">>> y    x")

    def test_completion(self):
        self.term.type("pri")
        self.term.keys("Tab")
        self.assertEqual(self.last(), ">>> print")
        self.term.keys("C-c")
        self.term.type("imp")
        self.term.keys("Tab")
        self.assertEqual(self.term.settle()[-1], ">>> import ")

    def test_auto_indent(self):
        self.term.type("if True:")
        self.term.keys("Enter")
        self.term.type("print('in')")
        self.assertEqual(self.last(), "...     print('in')")
        self.term.keys("Enter")
        self.term.type("#")
        self.assertEqual(self.last(), "...     #")
        self.term.keys("BSpace")
        # The line with only the automatic indent ends the block; more Enters are empty lines.
        self.term.keys("Enter", "Enter", "Enter")
        self.term.wait_for("in\n")
        self.term.type(" x")  # a space right after an automatic indent replaces it
        self.assertEqual(self.last(), ">>>  x")

    def test_one_empty_line_ends_a_block_and_stays_out_of_the_history(self):
        self.term.type("for i in range(2):")
        self.term.keys("Enter")
        self.term.type("if i:")
        self.term.keys("Enter")
        self.term.type("print('n', i)")
        self.term.keys("Enter")
        self.assertEqual(self.last(), "...")  # the automatic indent, 8 spaces, is blank
        self.term.keys("Enter")
        self.term.wait_for("n 1\n>>>")
        self.assertNotIn("n 0", self.term.screen())
        self.term.keys("Up")
        self.assertEqual(self.last(), ">>>         print('n', i)")
        self.term.keys("Up", "Up")
        self.assertEqual(self.last(), ">>> for i in range(2):")

    def test_unknown_escape_sequences_are_dropped_whole(self):
        self.term.type("ab")
        # Ctrl-Left and Ctrl-Right (ESC [1;5D, ESC [1;5C), F5 (ESC [15~), a private sequence.
        self.term.keys("C-Left", "C-Right", "F5")
        self.term.type("\x1b[?25hc")
        self.assertEqual(self.last(), ">>> abc")
        self.term.keys("Left")
        self.term.type("d")
        self.assertEqual(self.last(), ">>> abdc")

    def test_backspace_removes_an_indent_level(self):
        self.term.type("if True:")
        self.term.keys("Enter")
        self.term.keys("Tab")  # keeps the four spaces and stops auto-indent
        self.term.type("    x")
        self.term.keys("BSpace", "BSpace")  # x, then four spaces at once
        self.term.type("y")
        self.assertEqual(self.last(), "...     y")
        self.term.keys("C-c")
        self.term.type("a   ")  # three spaces after text: one at a time
        self.term.keys("BSpace")
        self.term.type("b")
        self.assertEqual(self.last(), ">>> a  b")

    def test_paste_mode(self):
        self.term.keys("C-e")
        self.term.wait_for("paste mode; Ctrl-C to cancel, Ctrl-D to finish")
        self.term.type("a = 5\r")
        self.term.type("if a:\r")
        self.term.type("    print('pasted', a)\r")
        self.term.keys("C-d")
        self.term.wait_for("pasted 5")

    def test_ctrl_c_abandons_and_ctrl_d_reboots(self):
        self.term.type("for i in range(3):")
        self.term.keys("Enter")
        self.term.keys("C-c")
        self.assertEqual(self.last(), ">>>")
        self.term.keys("C-d")
        self.term.wait_for("soft reboot")


class ScriptedConsole(unittest.TestCase):
    """A program on the console (here a pipe) writes each line whole once the previous one's
    output and prompt have come, as a script on the serial port does: every prompt is followed
    by exactly the line's echo, never by a question to a terminal."""

    def test_every_prompt_is_followed_only_by_the_line(self):
        board = Board(quick_drive())
        self.addCleanup(board.kill)
        board.wait_for(PRESS_ANY_KEY)
        board.send(b"\r")
        start = board.wait_for(b"\r\n>>> ").rindex(b">>> ")
        exchange = [(b"", b"print(6 * 7)", b"42\r\n"),
                    (b">>> ", b"name = input('name: ')", b""),
                    (b"name: ", b"Kelpie", b""),
                    (b">>> ", b"print(name + '!')", b"Kelpie!\r\n"),
                    (b">>> ", b"", b"")]
        expected = b">>> "
        for prompt, line, output in exchange:
            expected += prompt
            board.wait_for(expected, timeout=20)
            time.sleep(0.1)  # a terminal's answer to a question would come by now
            board.send(line + b"\r")
            expected += line + b"\r\n" + output
        expected += b">>> "
        board.wait_for(expected, timeout=20)
        time.sleep(0.2)
        self.assertEqual(board.output[start:], expected)
        board.close()


WIDTH = 30


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
class WrappedLines(unittest.TestCase):
    """Lines longer than a narrow terminal (30 columns, the prompt at the bottom so that wrapping
    scrolls): edits in the middle, Home and End, history and Enter redraw over the right rows."""

    @classmethod
    def setUpClass(cls):
        cls.term = Terminal(quick_drive(), width=WIDTH, height=8)
        cls.addClassCleanup(cls.term.close)
        cls.term.wait_for("Use CTRL-D to reload.")
        cls.term.keys("Enter")
        cls.term.wait_for(">>> ")

    def setUp(self):
        self.term.keys("C-c")
        self.until(lambda: self.term.lines()[-1].rstrip() == ">>>", "a fresh prompt")

    def type(self, text):
        """Types as a person does: the line's first key alone (after it the editor asks the
        terminal where the cursor is and how wide the terminal is), then the rest."""
        self.term.type(text[0])
        time.sleep(0.2)
        self.term.type(text[1:])

    def until(self, check, what, timeout=10.0):
        """Waits until check() holds (the board may be slow to redraw, under the sanitizers)."""
        deadline = time.monotonic() + timeout
        while not check():
            if time.monotonic() > deadline:
                self.fail(f"no {what}:\n{self.term.screen()}")
            time.sleep(0.05)

    def shows(self, text, cursor, width=WIDTH):
        """From the last prompt on, the screen holds `text` wrapped at the width and nothing
        below it, and the terminal cursor stands on character `cursor` of `text`."""
        rows = [text[i:i + width] for i in range(0, len(text), width)]

        def check():
            screen = self.term.screen().splitlines()
            tops = [i for i, row in enumerate(screen) if row.startswith(text[:4])]
            if not tops:
                return False
            top = tops[-1]
            shown = [row.rstrip() for row in screen[top:]]
            return (shown == [r.rstrip() for r in rows] + [""] * (len(shown) - len(rows)) and
                    self.term.cursor() == (cursor % width, top + cursor // width))

        self.until(check, f"{text!r} with the cursor on {cursor}")

    def test_insert_and_delete_across_the_wrap(self):
        line = "print('" + "abcdefghijklmnopqrstuvwxyz" + "0123456789" * 3 + "')"
        self.type(line)
        self.shows(">>> " + line, 4 + len(line))
        self.term.keys(*["Left"] * 40)  # from the third row back to the first
        self.term.type("XY")
        at = len(line) - 40
        line = line[:at] + "XY" + line[at:]
        self.shows(">>> " + line, 4 + at + 2)
        self.term.keys("BSpace", "BSpace", "BSpace")
        line = line[:at - 1] + line[at + 2:]
        self.shows(">>> " + line, 4 + at - 1)
        self.term.keys("Delete", "Delete")
        line = line[:at - 1] + line[at + 1:]
        self.shows(">>> " + line, 4 + at - 1)
        self.runs(line)

    def test_home_end_and_enter_in_the_middle(self):
        line = "print('" + "0123456789" * 5 + "')"
        self.type(line)
        self.term.keys("Home")
        self.shows(">>> " + line, 4)
        self.term.type("x=1,")
        line = "x=1," + line
        self.shows(">>> " + line, 8)
        self.term.keys("End")
        self.shows(">>> " + line, 4 + len(line))
        self.term.keys("C-a")  # Ctrl-A and Ctrl-E on a line that holds text
        self.shows(">>> " + line, 4)
        self.term.keys("C-e", "Left", "Left")
        self.shows(">>> " + line, 4 + len(line) - 2)
        self.term.keys(*["Right"] * 5)  # stops at the end
        self.shows(">>> " + line, 4 + len(line))
        self.term.keys(*["Left"] * 30)
        # Enter on the second row: the output starts below the third.
        self.runs(line, "0123456789" * 5)

    def test_history_recalls_long_and_short_lines(self):
        long_line = "print('" + "abcdefghij" * 7 + "')"
        for line in (long_line, "print(1)"):
            self.type(line)
            self.runs(line)
        self.term.keys("Up")
        self.shows(">>> print(1)", 12)
        self.term.keys("Up")  # three rows over one
        self.shows(">>> " + long_line, 4 + len(long_line))
        self.term.keys("Down")  # one row over three: the other two are erased
        self.shows(">>> print(1)", 12)
        self.term.keys("Up", "Home", "Right", "Right", "Right", "Right", "Right", "Right",
                       "Right", "Delete")
        long_line = long_line[:7] + long_line[8:]
        self.shows(">>> " + long_line, 11)
        self.runs(long_line)

    def test_a_line_that_fills_its_row(self):
        # The last character lands in the row's last column: the cursor goes on to the next
        # row, and moves back over the wrap from there.
        line = "print('" + "x" * (WIDTH - 4 - 9) + "')"
        self.type(line)
        self.shows(">>> " + line, WIDTH)
        self.term.keys("Left", "Left")
        self.shows(">>> " + line, WIDTH - 2)
        self.term.keys("Right", "Right")
        self.shows(">>> " + line, WIDTH)
        self.term.keys("BSpace")
        self.shows(">>> " + line[:-1], WIDTH - 1)
        self.term.type(")y")
        self.shows(">>> " + line + "y", WIDTH + 1)
        self.term.keys("BSpace")
        self.runs(line)

    def test_input_edits_after_its_prompt(self):
        # The line starts after the program's prompt, wherever that left the cursor.
        self.term.type("print(input('name: ') + '!')")
        self.term.keys("Enter")
        self.term.wait_for("name: ")
        text = "abcdefghijklmnopqrstuvwxyz" * 2
        self.type(text)
        self.term.keys(*["Left"] * 30, "BSpace")
        text = text[:21] + text[22:]
        self.shows("name: " + text, 6 + 21)
        self.term.keys("Enter")
        self.term.wait_for(">>> ")
        self.assertIn(text + "!", "".join(self.term.screen().splitlines()))

    def test_a_resized_window_is_learned_from_the_first_key(self):
        # The width learned before no longer holds: a line typed by hand wraps at the new one.
        wide = WIDTH + 14
        self.resize(wide)
        self.addCleanup(self.resize, WIDTH)
        line = "print('" + "abcdefghij" * 6 + "')"
        self.type(line)
        self.shows(">>> " + line, 4 + len(line), wide)
        self.term.keys(*["Left"] * 50)
        self.term.type("XY")
        at = len(line) - 50
        line = line[:at] + "XY" + line[at:]
        self.shows(">>> " + line, 4 + at + 2, wide)
        self.runs(line)  # ended before the window shrinks back, which reflows what it shows

    def resize(self, width):
        subprocess.run(["tmux", "resize-window", "-t", self.term.session, "-x", str(width),
                        "-y", "8"], check=True)

    def runs(self, statement, output=None):
        """Enter runs `statement` as shown, a print call: its output (wrapped) follows the whole
        line, and then the next prompt."""
        if output is None:
            output = eval(statement[len("print("):-1])
        expected = (">>>" + statement + str(output) + ">>>").replace(" ", "")
        self.term.keys("Enter")
        deadline = time.monotonic() + 10
        while expected not in "".join(self.term.screen().splitlines()).replace(" ", ""):
            self.assertLess(time.monotonic(), deadline, self.term.screen())
            time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
