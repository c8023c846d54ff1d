"""nvm and power loss: bytes written to microcontroller.nvm are in the flash file once the write
has returned, so killing the simulator right after it keeps them."""
import unittest

from board import Board
from test_drive import boot, mput, new_flash

WRITER = """import microcontroller, time
microcontroller.nvm[10:14] = b"ABCD"
print("nvm written")
time.sleep(60)
"""
READER = """import microcontroller
print("nvm holds", bytes(microcontroller.nvm[10:14]))
"""


class NvmPowerLoss(unittest.TestCase):
    def test_a_returned_write_survives_a_kill(self):
        flash = new_flash()
        boot(flash)
        mput(flash, "/code.py", WRITER)
        board = Board(None, flash=flash)
        try:
            board.wait_for(b"nvm written")
        finally:
            board.kill()
        mput(flash, "/code.py", READER)
        # Until the run ends: the line comes in more than one write.
        self.assertIn(b"nvm holds b'ABCD'", boot(flash, until=b"Code done running."))


if __name__ == "__main__":
    unittest.main()
