"""A board running one program in steps, for display tests: the program prints "STEP name" and
waits for a line on its input; meanwhile the test looks at the panels through the control
socket (snapshots as PNG, counters) and the trace."""
import os
import shutil
import subprocess
import tempfile
import textwrap
import threading

from board import KELPIE
from parts import Control
from reference_panels import read_png

PRELUDE = """
def step(name):
    print("STEP", name)
    input()
"""


class SteppedBoard:
    def __init__(self, devices, program):
        self.dir = tempfile.mkdtemp(prefix="kelpie-display-")
        self.devices = os.path.join(self.dir, "devices.toml")
        with open(self.devices, "w") as f:
            f.write(textwrap.dedent(devices))
        prog = os.path.join(self.dir, "prog.py")
        with open(prog, "w") as f:
            f.write(PRELUDE + textwrap.dedent(program))
        self.trace_path = os.path.join(self.dir, "trace.txt")
        control = os.path.join(self.dir, "control")
        self.proc = subprocess.Popen(
            [KELPIE, "run", prog, "--devices", self.devices, "--trace", self.trace_path,
             "--control", control],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.output = []
        # A board that hangs is ended, so the test fails instead of waiting for ever.
        self.watchdog = threading.Timer(60, self.proc.kill)
        self.watchdog.daemon = True
        self.watchdog.start()
        self.ctl = Control(control)
        self.snapshots = 0

    def next_step(self):
        """Output lines up to the next step's name (None when the program ended)."""
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                self.output += lines
                return None, lines
            text = line.decode().rstrip("\n")
            if text.startswith("STEP "):
                self.output += lines
                return text[5:], lines
            lines.append(text)

    def go_on(self):
        self.proc.stdin.write(b"\n")
        self.proc.stdin.flush()

    def snapshot(self, name):
        """The panel's picture now, as rows of (r, g, b)."""
        self.snapshots += 1
        path = os.path.join(self.dir, "%s-%d.png" % (name, self.snapshots))
        reply = self.ctl("snapshot %s %s" % (name, path))
        assert reply.startswith("ok"), reply
        return read_png(path)[2]

    def stats(self, name):
        """{'pixels': n, 'writes': n} of the panel."""
        reply = self.ctl("stats %s" % name)
        assert reply.startswith("ok"), reply
        words = reply.split()[1:]
        return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}

    def trace(self, word):
        """(ms, rest) of the trace lines whose second word is `word`."""
        out = []
        with open(self.trace_path) as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) >= 2 and parts[1] == word:
                    out.append((int(parts[0]), parts[2].strip() if len(parts) > 2 else ""))
        return out

    def trace_lines(self):
        """(ms, rest) of the trace lines that the parts wrote (not LED or pin lines)."""
        out = []
        with open(self.trace_path) as f:
            for line in f:
                parts = line.split(None, 1)
                if len(parts) == 2 and parts[1].split()[0] not in ("led", "pin"):
                    out.append((int(parts[0]), parts[1].strip()))
        return out

    def run_steps(self, take):
        """Runs the program to its end: (steps, shots, status, stderr). steps maps each step's name
        to the output lines before it (None: after the last step); shots maps it to take(name),
        called while the program waits there."""
        steps, shots = {}, {}
        while True:
            name, lines = self.next_step()
            steps[name] = lines
            if name is None:
                break
            shots[name] = take(name)
            self.go_on()
        status, _, err = self.finish()
        return steps, shots, status, err

    def finish(self, timeout=30):
        """Lets the program end; (status, output lines, stderr)."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        rest = self.proc.stdout.read().decode().splitlines()
        self.output += rest
        status = self.proc.wait(timeout)
        err = self.proc.stderr.read().decode()
        self.ctl.close()
        return status, self.output, err

    def kill(self):
        """Ends the simulator if it still runs and removes the board's folder."""
        self.watchdog.cancel()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except (BrokenPipeError, ValueError):
                pass
        shutil.rmtree(self.dir, ignore_errors=True)
