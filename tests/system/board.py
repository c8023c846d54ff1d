"""Drives the simulated board through its console: start it, wait for text, send keys."""
import os
import re
import subprocess
import tempfile
import threading
import time

KELPIE = os.environ.get("KELPIE", "build/kelpie")

CTRL_D = b"\x04"
CLEAR_LINE = b"\x1b[2K\x1b[0G"
PRESS_ANY_KEY = b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n"
DONE = b"\r\nCode done running.\r\n"
# The status bar: a terminal-title sequence, which a terminal shows in its title, not its text.
TITLE = re.compile(rb"\x1b\]0;(.*?)\x1b\\", re.S)


class Board:
    """One simulator process with a pipe as its console."""

    def __init__(self, drive, flash=None, trace=None, extra=(), env=None):
        """drive: a host directory as the drive, or None for the FAT drive in the flash."""
        self.flash = flash or os.path.join(tempfile.mkdtemp(prefix="kelpie-flash-"), "f.bin")
        args = [KELPIE] + (["--drive", drive] if drive is not None else []) + ["--flash", self.flash]
        if trace:
            args += ["--trace", trace]
        args += list(extra)
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     env=dict(os.environ, **env) if env else None)
        self.raw = b""     # everything the console sent
        self.output = b""  # the same without status-bar titles
        self._lock = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(4096)
            if not chunk:
                break
            with self._lock:
                self.raw += chunk
                self.output = TITLE.sub(b"", self.raw)
                self._lock.notify_all()

    def wait_for(self, text, count=1, timeout=10.0):
        """Waits until `text` has appeared `count` times; returns the output so far."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while self.output.count(text) < count:
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError(f"{text!r} x{count} not seen; output: {self.output!r}")
                self._lock.wait(min(left, 0.1))
            return self.output

    def titles(self):
        """The status-bar texts sent so far, in order."""
        with self._lock:
            return [m.decode("utf-8", "replace") for m in TITLE.findall(self.raw)]

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close(self, timeout=10.0):
        """Ends the console input; the simulator stops when it next waits for input."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        rc = self.proc.wait(timeout)
        self._reader.join(2)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return rc

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def write(drive, name, text):
    path = os.path.join(drive, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def quick_drive(**files):
    """A drive directory without the safe-mode window, holding `files`."""
    drive = tempfile.mkdtemp(prefix="kelpie-drive-")
    write(drive, "settings.toml", "SELKIE_SAFE_MODE_DELAY = 0\n")
    for name, text in files.items():
        write(drive, name.replace("__", "."), text)
    return drive
