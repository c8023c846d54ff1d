"""Simulated parts for system tests: description files, the control socket and the trace."""
import os
import socket
import tempfile
import time


def devices_file(text):
    """A board description file holding `text`; returns its path."""
    fd, path = tempfile.mkstemp(prefix="kelpie-devices-", suffix=".toml")
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


def socket_path():
    return os.path.join(tempfile.mkdtemp(prefix="kelpie-ctl-"), "control")


class Control:
    """One connection to a board's control socket: a command line in, one reply line out."""

    def __init__(self, path, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        self.sock.settimeout(timeout)
        self.buffer = b""

    def __call__(self, line):
        self.sock.sendall(line.encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("control socket closed")
            self.buffer += chunk
        reply, self.buffer = self.buffer.split(b"\n", 1)
        return reply.decode()

    def close(self):
        self.sock.close()


def pin_trace(path):
    """[(ms, pin, level)] of the output-pin lines of a trace file."""
    out = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words[1] == "pin":
                out.append((int(words[0]), words[2], int(words[3])))
    return out
