"""time.sleep on the board: Ctrl-C on the console ends a long sleep at once."""
import unittest

from board import DONE, PRESS_ANY_KEY, Board, quick_drive

PROGRAM = r'''
import time
start = time.monotonic()
try:
    print('sleeping')
    time.sleep(60)
    print('slept')
except KeyboardInterrupt:
    print('interrupted after', 'less' if time.monotonic() - start < 10 else 'more', 'than 10 s')
time.sleep(0.01)
print('and sleeps again')
'''


class Sleep(unittest.TestCase):
    def test_ctrl_c_ends_a_sleep(self):
        board = Board(quick_drive(code__py=PROGRAM))
        try:
            board.wait_for(b"sleeping\r\n")
            board.send(b"\x03")
            out = board.wait_for(PRESS_ANY_KEY)
        finally:
            board.close()
        self.assertIn(b"interrupted after less than 10 s\r\nand sleeps again\r\n" + DONE, out)


if __name__ == "__main__":
    unittest.main()
