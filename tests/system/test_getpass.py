"""getpass.getpass on the console: no echo, line editing by UTF-8 character, the control keys."""
import os
import subprocess
import tempfile
import unittest

from board import KELPIE

PROGRAM = r'''
import getpass
import io


def ask(*args, **kw):
    try:
        print(repr(getpass.getpass(*args, **kw)))
    except Exception as e:
        print(type(e).__name__)
    except KeyboardInterrupt:
        print('KeyboardInterrupt')


for i in range(7):
    ask()
ask('%d %s: ')
s = io.BytesIO()
ask('to stream: ', stream=s)
print(s.getvalue())
ask(stream=5)
ask(prompt=None, stream=None)
'''

# (keys typed, what the console shows) for each call of the program, in order. Carriage return
# ends the line on the console too; nothing typed is shown.
CASES = [
    (b"ab\x08c\r", "Password: \n'ac'\n"),
    (b"x\xc3\xa9\x7fy\r", "Password: \n'xy'\n"),  # delete removes the whole character
    (b"\xe2\x82\xac\xc3\xa9\x08\x08e\r", "Password: \n'e'\n"),
    (b"\n\x01\x1bq\x1f\r", "Password: \n'q'\n"),  # control bytes are ignored
    (b"a\x04b\r", "Password: \n'ab'\n"),  # Ctrl-D after text is ignored
    (b"\x04", "Password: EOFError\n"),
    (b"\xff\r", "Password: \nUnicodeError\n"),
    (b"p\r", "%d %s: \n'p'\n"),  # the prompt is plain text
    (b"s\r", "\n's'\nb'to stream: '\n"),
    (b"", "OSError\n"),
    (b"\r", "Password: \n''\n"),
]


def run(program, keys):
    """(status, console output) of `kelpie run` on program with keys as its input."""
    fd, path = tempfile.mkstemp(prefix="kelpie-getpass-", suffix=".py")
    with os.fdopen(fd, "w") as f:
        f.write(program)
    try:
        proc = subprocess.run([KELPIE, "run", path], input=keys, capture_output=True, timeout=20)
    finally:
        os.unlink(path)
    return proc.returncode, proc.stdout.decode()


class GetPass(unittest.TestCase):
    def test_keys(self):
        status, out = run(PROGRAM, b"".join(k for k, _ in CASES))
        self.assertEqual(out, "".join(text for _, text in CASES))
        self.assertEqual(status, 0)

    def test_ctrl_c_interrupts(self):
        # Ctrl-C interrupts at once, even behind keys not yet read. The keys go in once the
        # prompt is out: sent earlier, the Ctrl-C would stop the program before getpass starts.
        fd, path = tempfile.mkstemp(prefix="kelpie-getpass-", suffix=".py")
        with os.fdopen(fd, "w") as f:
            f.write(PROGRAM)
        try:
            proc = subprocess.Popen([KELPIE, "run", path], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            out = b""
            while not out.endswith(b"Password: "):
                byte = proc.stdout.read(1)
                self.assertTrue(byte, out)
                out += byte
            proc.stdin.write(b"ab\x03")
            proc.stdin.flush()
            rest, _ = proc.communicate(timeout=20)
        finally:
            os.unlink(path)
        self.assertTrue((out + rest).decode().startswith("Password: KeyboardInterrupt\n"), rest)


if __name__ == "__main__":
    unittest.main()
