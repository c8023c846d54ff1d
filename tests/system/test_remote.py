"""tools/kelpie-remote.py against the simulated board: run's exit status, put and get in pieces,
the read-only drive."""
import os
import subprocess
import sys
import tempfile
import unittest

from board import KELPIE

REMOTE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "kelpie-remote.py")
WRITABLE_BOOT = 'import storage\nstorage.remount("/", readonly=False)\n'


def remote(drive, *command):
    """(status, stdout, stderr) of kelpie-remote with a simulator on `drive`."""
    work = tempfile.mkdtemp(prefix="kelpie-remote-")
    proc = subprocess.run([sys.executable, REMOTE, "--sim", "--drive", drive, "--flash",
                           os.path.join(work, "flash.bin"), "--", *command],
                          capture_output=True, timeout=120, env=dict(os.environ, KELPIE=KELPIE))
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def drive_with(**files):
    drive = tempfile.mkdtemp(prefix="kelpie-drive-")
    for name, text in files.items():
        with open(os.path.join(drive, name), "w") as f:
            f.write(text)
    return drive


def host_file(data, suffix=".py"):
    fd, path = tempfile.mkstemp(prefix="kelpie-host-", suffix=suffix)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    return path


class Run(unittest.TestCase):
    def test_exit_status_follows_the_program(self):
        drive = drive_with()
        cases = [
            (b'print("hi")\n', 0, "hi\n", ""),
            (b'import sys\nprint("bye")\nsys.exit(3)\n', 3, "bye\n", ""),
            (b'import sys\nsys.exit()\n', 0, "", ""),
            (b'def f():\n    1/0\nf()\n', 1, "",
             'Traceback (most recent call last):\n  File "{name}", line 3, in <module>\n'
             '  File "{name}", line 2, in f\nZeroDivisionError: division by zero\n'),
        ]
        for source, status, out, err in cases:
            with self.subTest(source=source):
                path = host_file(source)
                name = os.path.basename(path)
                self.assertEqual(remote(drive, "run", path), (status, out, err.format(name=name)))


class Files(unittest.TestCase):
    def test_put_and_get_stream_a_file_larger_than_the_heap(self):
        drive = drive_with(**{"boot.py": WRITABLE_BOOT, "old.bin": "old"})
        data = os.urandom(300_000)  # more than the board's whole heap
        self.assertEqual(remote(drive, "put", host_file(data, ".bin"), "/old.bin"), (0, "", ""))
        with open(os.path.join(drive, "old.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        back = host_file(b"", ".bin")
        self.assertEqual(remote(drive, "get", "/old.bin", back), (0, "", ""))
        with open(back, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(sorted(os.listdir(drive)), ["boot.py", "boot_out.txt", "old.bin"])

    def test_errors_name_the_cause_and_change_nothing(self):
        drive = drive_with(**{"keep.txt": "kept"})
        status, out, err = remote(drive, "put", host_file(b"new"), "/keep.txt")
        self.assertEqual(status, 1)
        self.assertIn("read-only to Python", err)
        self.assertIn('storage.remount("/", readonly=False)', err)
        self.assertIn("boot.py", err)
        with open(os.path.join(drive, "keep.txt")) as f:
            self.assertEqual(f.read(), "kept")

        local = host_file(b"local data", ".bin")
        status, out, err = remote(drive, "get", "/missing.bin", local)
        self.assertEqual(status, 1)
        self.assertIn("OSError: [Errno 2]", err)
        with open(local, "rb") as f:
            self.assertEqual(f.read(), b"local data")


if __name__ == "__main__":
    unittest.main()
