"""The simulated board in a real terminal (tmux): keys in, screen out."""
import os
import shlex
import subprocess
import tempfile
import time

from board import KELPIE


class Terminal:
    def __init__(self, drive, width=100, height=40):
        self.session = f"kelpie-{os.getpid()}-{time.monotonic_ns()}"
        flash = os.path.join(tempfile.mkdtemp(prefix="kelpie-flash-"), "f.bin")
        cmd = " ".join(shlex.quote(a) for a in [os.path.abspath(KELPIE), "--drive", drive,
                                                  "--flash", flash])
        # Suites run side by side: two first sessions may race to start the tmux server, and
        # the loser's start fails. It is tried again.
        for attempt in range(5):
            r = subprocess.run(["tmux", "new-session", "-d", "-s", self.session, "-x",
                                str(width), "-y", str(height), cmd], capture_output=True)
            if r.returncode == 0:
                break
            time.sleep(0.2 * (attempt + 1))
        else:
            raise AssertionError(f"tmux did not start: {r.stderr.decode(errors='replace')}")

    def keys(self, *keys, literal=False):
        args = ["tmux", "send-keys", "-t", self.session]
        if literal:
            args.append("-l")
        subprocess.run(args + list(keys), check=True)

    def type(self, text):
        self.keys(text, literal=True)

    def screen(self):
        # -N keeps the spaces that were written at line ends (auto-indent shows as spaces).
        r = subprocess.run(["tmux", "capture-pane", "-N", "-p", "-t", self.session],
                           capture_output=True, text=True, check=True)
        return r.stdout

    def cursor(self):
        """The cursor's (column, row) on screen, counted from 0."""
        r = subprocess.run(["tmux", "display-message", "-p", "-t", self.session,
                            "#{cursor_x} #{cursor_y}"], capture_output=True, text=True, check=True)
        x, y = r.stdout.split()
        return int(x), int(y)

    def lines(self):
        return [line for line in self.screen().splitlines() if line.strip()]

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if text in screen:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"{text!r} not on screen:\n{screen}")
            time.sleep(0.05)

    def settle(self, delay=0.3):
        time.sleep(delay)
        return self.lines()

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.session], capture_output=True)
