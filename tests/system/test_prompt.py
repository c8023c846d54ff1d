"""The friendly prompt in a real terminal: line editing, history, completion, auto-indent, paste
mode, Ctrl-C and Ctrl-D."""
import shutil
import unittest

from board import quick_drive
from terminal import Terminal


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
class Prompt(unittest.TestCase):
    def setUp(self):
        self.term = Terminal(quick_drive())
        self.term.wait_for("Press any key to enter the REPL")
        self.term.keys("Enter")
        self.term.wait_for(">>> ")

    def tearDown(self):
        self.term.close()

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


if __name__ == "__main__":
    unittest.main()
