"""The console on the board's display: with a panel wired as the board's own display, the board
shows the banner and the prompt on it, then a typed print('hello') and its output, and the
status line until it is switched off. The panel's picture is read back cell by cell against
glyphs rendered here from the built-in font's glyph source, so every pixel of the text area is
checked."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from board import KELPIE, PRESS_ANY_KEY, Board, quick_drive
from parts import Control, devices_file, socket_path
from test_display import W, H, panel, read_png

FONT_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared-module",
                           "terminalio", "font_6x12.txt")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import make_lvfont  # noqa: E402

CELL_W, CELL_H = 6, 12
WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def glyphs(pad_w=0, pad_h=0):
    """{rows of '#'/'.' as a tuple: character} from the font's glyph source, each glyph padded
    with pad_w blank columns on the right and pad_h blank rows above and below."""
    out, code, rows = {}, None, []
    with open(FONT_SOURCE) as f:
        for line in f:
            line = line.strip()
            if line.startswith("U+"):
                code, rows = int(line[2:], 16), []
            elif code is not None and line and not line.startswith("# "):
                rows.append(line)
                if len(rows) == CELL_H:
                    blank = "." * (CELL_W + pad_w)
                    cell = [blank] * pad_h + [r + "." * pad_w for r in rows] + [blank] * pad_h
                    out[tuple(cell)] = chr(code)
    return out


def read_cells(pixels, width, x0, y0, columns, rows, font, cell_w=CELL_W, cell_h=CELL_H):
    """The text shown in a grid of cells at (x0, y0); a cell that is not exactly one glyph drawn
    white on black raises."""
    lines = []
    for r in range(rows):
        text = ""
        for c in range(columns):
            cell = []
            for y in range(cell_h):
                row = ""
                for x in range(cell_w):
                    p = pixels[(y0 + r * cell_h + y) * width + x0 + c * cell_w + x]
                    if p not in (WHITE, BLACK):
                        raise AssertionError("cell %d,%d: colour %r" % (c, r, p))
                    row += "#" if p == WHITE else "."
                cell.append(row)
            ch = font.get(tuple(cell))
            if ch is None:
                raise AssertionError("cell %d,%d is no glyph:\n%s" % (c, r, "\n".join(cell)))
            text += ch
        lines.append(text)
    return lines


class ConsoleOnPanel(unittest.TestCase):
    def snapshot(self, ctl, path, done):
        """The scroll area's lines and the status line once done(lines) holds (or after 5 s:
        refreshes run at the panel's frame rate, so the text is there within a few frames)."""
        deadline = time.monotonic() + 15
        while True:
            self.assertTrue(ctl("snapshot tft " + path).startswith("ok tft 240x135"))
            width, height, pixels = read_png(path)
            self.assertEqual((width, height), (W, H))
            # 240 x 135 with the 6 x 12 font: 40 columns and 10 lines at y 15, under the status
            # line's 37 columns right of the logo. A picture taken while a refresh was drawing
            # may hold a half-drawn cell: only the last try may fail on it.
            try:
                lines = [l.rstrip() for l in read_cells(pixels, W, 0, 15, 40, 10, self.font)]
                bar = read_cells(pixels, W, 18, 0, 37, 1, self.font)[0].rstrip()
            except AssertionError:
                if time.monotonic() > deadline:
                    raise
                continue
            if done(lines, bar) or time.monotonic() > deadline:
                return lines, bar, pixels
            time.sleep(0.1)

    def test_banner_prompt_typed_line_and_status_line_on_the_board_display(self):
        d = tempfile.mkdtemp(prefix="kelpie-console-")
        drive = quick_drive(code__py="print('from code.py')\n")
        sock = socket_path()
        wiring = panel("tft", os.path.join(d, "exit.png"), width=W, height=H,
                       board_display="true")
        board = Board(drive, extra=["--devices", devices_file(wiring), "--control", sock])
        self.font = glyphs()
        self.assertEqual(len(self.font), 95)
        shot = os.path.join(d, "shot.png")
        try:
            board.wait_for(PRESS_ANY_KEY)
            board.send(b"\r")
            board.wait_for(b">>> ")
            board.send(b"print('hello')\r")
            board.wait_for(b"\r\nhello\r\n>>> ")
            ctl = Control(sock)
            lines, bar, pixels = self.snapshot(ctl, shot, lambda l, b: l[-1] == ">>>")
            board.send(b"import supervisor; supervisor.status_bar.display = False\r")
            board.wait_for(b">>> ", count=3)
            _, bar_off, _ = self.snapshot(ctl, shot, lambda l, b: b == "")
            ctl.close()
        finally:
            board.close()
        self.assertIn("Press any key to enter the REPL. Use CTR", lines)
        self.assertTrue([l for l in lines if l.startswith("Quillon Kelpie ")], lines)
        self.assertEqual(lines[-3:], [">>> print('hello')", "hello", ">>>"])
        # The status line: the emoji has no glyph in the built-in font, so it is left out.
        self.assertRegex(bar, r"^REPL \| \d+\.\d+\.\d+")
        self.assertEqual(bar_off, "")
        # The logo is drawn in colours of its own at the top left.
        logo = {pixels[y * W + x] for y in range(12) for x in range(12)}
        self.assertGreater(len(logo - {BLACK, WHITE}), 2)


    def test_a_run_prints_only_its_output_with_the_board_display(self):
        # The display terminal counts as a connected console, but the status bar's titles go to
        # the display alone: nothing but the program's own lines reaches a run's output.
        d = tempfile.mkdtemp(prefix="kelpie-console-")
        prog = os.path.join(d, "prog.py")
        with open(prog, "w") as f:
            f.write("print('one')\nprint('two')\n")
        wiring = panel("tft", "", width=W, height=H, board_display="true")
        r = subprocess.run([KELPIE, "run", prog, "--devices", devices_file(wiring)],
                           capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual((r.returncode, r.stdout), (0, b"one\ntwo\n"))

    def test_the_board_display_key_is_checked(self):
        other = panel("tft2", "", width=W, height=H, board_display="true").replace(
            "P_17", "P_18").replace("P_16", "P_19").replace("P_20", "P_21")
        for text, message in (
                (panel("tft", "", width=W, height=H, board_display='"yes"'),
                 "board_display must be true or false"),
                (panel("tft", "", width=W, height=H, board_display="true") + other,
                 "the board has one display"),
                (panel("tft", "", width=W, height=H, board_display="true", color_depth=8),
                 "16-bit panel")):
            r = subprocess.run([KELPIE, "--devices", devices_file(text)], capture_output=True,
                               timeout=10, stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn(message, r.stderr.decode())


    def test_a_font_from_the_drive_named_by_the_setting(self):
        # The built-in glyphs in 8 x 14 cells, as an LVGL font file: the console takes its cell
        # size, so 30 columns and 8 lines at y 23, and draws the file's glyphs.
        wide = glyphs(2, 1)
        records = [(ord(ch), 8, 0, 12 - 14, list(rows)) for rows, ch in
                   sorted(wide.items(), key=lambda item: item[1])]
        drive = quick_drive(code__py="pass\n",
                            settings__toml="SELKIE_SAFE_MODE_DELAY = 0\n"
                                           'SELKIE_TERMINAL_FONT = "/f/console.bin"\n')
        os.makedirs(os.path.join(drive, "f"))
        with open(os.path.join(drive, "f", "console.bin"), "wb") as f:
            f.write(make_lvfont.build(records, font_size=14, ascent=12))
        d = tempfile.mkdtemp(prefix="kelpie-console-")
        sock = socket_path()
        wiring = panel("tft", os.path.join(d, "exit.png"), width=W, height=H,
                       board_display="true")
        board = Board(drive, extra=["--devices", devices_file(wiring), "--control", sock])
        shot = os.path.join(d, "shot.png")
        try:
            board.wait_for(PRESS_ANY_KEY)
            ctl = Control(sock)
            deadline = time.monotonic() + 15
            while True:
                self.assertTrue(ctl("snapshot tft " + shot).startswith("ok"))
                pixels = read_png(shot)[2]
                try:
                    lines = [l.rstrip() for l in read_cells(pixels, W, 0, 23, 30, 8, wide, 8, 14)]
                    if lines[-2] == "L. Use CTRL-D to reload.":
                        break
                except AssertionError:
                    pass
                self.assertLess(time.monotonic(), deadline, "the panel never showed the text")
                time.sleep(0.1)
            ctl.close()
        finally:
            board.close()
        # 30 columns: the lines wrap where the built-in font's 40 would not; the cursor waits on
        # the bottom line.
        self.assertEqual(lines[-3:], ["Press any key to enter the REP", "L. Use CTRL-D to reload.",
                                      ""])


if __name__ == "__main__":
    unittest.main()
