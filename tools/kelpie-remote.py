#!/usr/bin/env python3
"""Host client for the board's raw prompt: run a file on the board, copy files to and from its
drive, list a directory.

  kelpie-remote.py [--port DEVICE | --sim [SIM ARGS...] --] COMMAND ...

  run FILE            run FILE on the board (raw paste), print its output; exit 1 on an error
  put LOCAL REMOTE    copy a host file onto the board's drive
  get REMOTE LOCAL    copy a file from the board's drive to the host
  ls [DIR]            list a directory of the drive

--port opens a serial device (a board, or the simulator's `--console pty` terminal);
--sim starts build/kelpie itself with a pipe as its console (the arguments up to "--" are its
options, e.g. --drive DIR). Standard library only.
"""
import os
import select
import subprocess
import sys
import termios
import time

CTRL_A, CTRL_B, CTRL_C, CTRL_D, CTRL_E = b"\x01", b"\x02", b"\x03", b"\x04", b"\x05"


class RemoteError(Exception):
    pass


class Link:
    """A byte channel to the board's console."""

    def __init__(self, read_fd, write_fd, proc=None):
        self.read_fd, self.write_fd, self.proc = read_fd, write_fd, proc
        self.pending = b""

    @classmethod
    def serial(cls, device):
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        attrs = termios.tcgetattr(fd)
        attrs[0] = attrs[1] = attrs[3] = 0  # raw: no input, output or local processing
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        attrs[6][termios.VMIN], attrs[6][termios.VTIME] = 0, 0
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        return cls(fd, fd)

    @classmethod
    def simulator(cls, sim_args):
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        kelpie = os.environ.get("KELPIE", os.path.join(root, "build", "kelpie"))
        proc = subprocess.Popen([kelpie] + sim_args, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return cls(proc.stdout.fileno(), proc.stdin.fileno(), proc)

    def write(self, data):
        while data:
            n = os.write(self.write_fd, data)
            data = data[n:]

    def read_until(self, marker, timeout=10.0):
        """Bytes up to and including `marker`."""
        deadline = time.monotonic() + timeout
        while marker not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RemoteError(f"timed out waiting for {marker!r}; got {self.pending[-200:]!r}")
            ready, _, _ = select.select([self.read_fd], [], [], left)
            if ready:
                chunk = os.read(self.read_fd, 4096)
                if not chunk:
                    raise RemoteError(f"board closed the console; got {self.pending[-200:]!r}")
                self.pending += chunk
        i = self.pending.index(marker) + len(marker)
        data, self.pending = self.pending[:i], self.pending[i:]
        return data

    def read_exactly(self, n, timeout=10.0):
        deadline = time.monotonic() + timeout
        while len(self.pending) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RemoteError("timed out")
            ready, _, _ = select.select([self.read_fd], [], [], left)
            if ready:
                chunk = os.read(self.read_fd, 4096)
                if not chunk:
                    raise RemoteError("board closed the console")
                self.pending += chunk
        data, self.pending = self.pending[:n], self.pending[n:]
        return data

    def close(self):
        if self.proc is not None:
            self.proc.stdin.close()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class RawPrompt:
    """The board's raw prompt: enter it, run code by raw paste, leave it."""

    def __init__(self, link):
        self.link = link

    def enter(self, timeout=15.0):
        # Interrupt whatever runs, leave the wait ("any key"), then ask for the raw prompt.
        self.link.write(CTRL_C)
        time.sleep(0.2)
        self.link.write(b"\r" + CTRL_C + CTRL_C)
        deadline = time.monotonic() + timeout
        while True:
            self.link.write(CTRL_A)
            try:
                self.link.read_until(b"raw REPL; CTRL-B to exit\r\n>", timeout=2.0)
                return
            except RemoteError:
                if time.monotonic() > deadline:
                    raise
                self.link.write(b"\r" + CTRL_C)

    def exec_raw_paste(self, source, timeout=60.0):
        """Runs source text; returns (output, error output)."""
        self.link.write(CTRL_E + b"A" + CTRL_A)
        answer = self.link.read_exactly(2)
        if answer != b"R\x01":
            raise RemoteError(f"raw paste refused: {answer!r}")
        header = self.link.read_exactly(3)
        window = header[0] | header[1] << 8
        remain = window
        data = source
        ended_early = False
        while data:
            if remain == 0:
                grant = self.link.read_exactly(1, timeout)
                if grant == CTRL_D:
                    ended_early = True  # the board ended the paste (an error while reading)
                    break
                if grant != b"\x01":
                    raise RemoteError(f"unexpected flow-control byte {grant!r}")
                remain = window
            n = min(remain, len(data))
            self.link.write(data[:n])
            data = data[n:]
            remain -= n
        self.link.write(CTRL_D)
        # Window grants may still arrive before the end-of-input answer.
        while not ended_early:
            b = self.link.read_exactly(1, timeout)
            if b == CTRL_D:
                break
        out = self.link.read_until(CTRL_D, timeout)[:-1]
        err = self.link.read_until(CTRL_D, timeout)[:-1]
        self.link.read_until(b">", timeout)
        return out, err

    def leave(self):
        self.link.write(CTRL_B)


def put_source(remote, data):
    return (f"f = open({remote!r}, 'wb')\n"
            f"f.write({data!r})\n"
            "f.close()\n").encode()


def get_source(remote):
    return (f"f = open({remote!r}, 'rb')\n"
            "d = f.read()\n"
            "f.close()\n"
            "print(d.hex())\n").encode()


def main(argv):
    args = argv[1:]
    if args and args[0] == "--port":
        link = Link.serial(args[1])
        args = args[2:]
    elif args and args[0] == "--sim":
        end = args.index("--") if "--" in args else len(args)
        link = Link.simulator(args[1:end])
        args = args[end + 1:]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    raw = RawPrompt(link)
    status = 0
    try:
        raw.enter()
        cmd = args[0]
        if cmd == "run" and len(args) == 2:
            with open(args[1], "rb") as f:
                out, err = raw.exec_raw_paste(f.read())
            sys.stdout.buffer.write(out.replace(b"\r\n", b"\n"))
            if err:
                sys.stderr.buffer.write(err.replace(b"\r\n", b"\n"))
                status = 1
        elif cmd == "put" and len(args) == 3:
            with open(args[1], "rb") as f:
                out, err = raw.exec_raw_paste(put_source(args[2], f.read()))
            if err:
                raise RemoteError(err.decode(errors="replace"))
        elif cmd == "get" and len(args) == 3:
            out, err = raw.exec_raw_paste(get_source(args[1]))
            if err:
                raise RemoteError(err.decode(errors="replace"))
            with open(args[2], "wb") as f:
                f.write(bytes.fromhex(out.decode().strip()))
        elif cmd == "ls" and len(args) <= 2:
            path = args[1] if len(args) == 2 else "/"
            out, err = raw.exec_raw_paste(
                f"import os\nfor n in sorted(os.listdir({path!r})):\n    print(n)\n".encode())
            if err:
                raise RemoteError(err.decode(errors="replace"))
            sys.stdout.buffer.write(out.replace(b"\r\n", b"\n"))
        else:
            print(__doc__, file=sys.stderr)
            return 2
        raw.leave()
    except (RemoteError, OSError) as e:
        print(f"kelpie-remote: {e}", file=sys.stderr)
        status = 1
    finally:
        link.close()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
