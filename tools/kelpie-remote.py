#!/usr/bin/env python3
"""Host client for the board's raw prompt: run a file on the board, copy files to and from its
drive, list a directory.

  kelpie-remote.py [--port DEVICE | --sim [SIM ARGS...] --] COMMAND ...

  run FILE            run FILE on the board (raw paste), print its output; the exit status is
                      the program's: 1 after an uncaught exception, n after sys.exit(n)
  put LOCAL REMOTE    copy a host file onto the board's drive (in pieces: any size that fits)
  get REMOTE LOCAL    copy a file from the board's drive to the host (in pieces)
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


# Pieces small enough for the board's heap: a put piece arrives as a bytes literal (up to four
# source bytes per byte), a get piece leaves as hex text.
PUT_PIECE = 2048
GET_PIECE = 4096

READ_ONLY_HINT = ("the board's drive is read-only to Python (the computer may write it over USB); "
                  "to let Python write it, put these lines in boot.py and reset the board:\n"
                  "    import storage\n"
                  "    storage.remount(\"/\", readonly=False)")

# The program runs under its own name and globals; its SystemExit becomes a status line. A
# traceback then starts with this wrapper's frame, which is left out.
RUN_WRAPPER = ("try:\n"
               "    exec(compile({source!r}, {name!r}, 'exec'), {{'__name__': '__main__'}})\n"
               "except SystemExit as _e:\n"
               "    _c = _e.args[0] if _e.args else None\n"
               "    if _c is not None and not isinstance(_c, int):\n"
               "        print(_c)\n"
               "        _c = 1\n"
               "    print({marker!r}, _c or 0)\n")
EXIT_MARKER = "\x1bkelpie-exit"
WRAPPER_FRAME = b'  File "<stdin>", line 2, in <module>\r\n'


def check(err):
    """Raises the board's error text; a read-only drive gets the way to allow writes."""
    if not err:
        return
    text = err.decode(errors="replace").replace("\r\n", "\n").rstrip("\n")
    if "[Errno 30]" in text:
        raise RemoteError(READ_ONLY_HINT)
    raise RemoteError(text)


def run_program(raw, path):
    with open(path, "rb") as f:
        source = f.read().decode()
    name = os.path.basename(path)
    out, err = raw.exec_raw_paste(
        RUN_WRAPPER.format(source=source, name=name, marker=EXIT_MARKER).encode())
    status = 0
    marker = (EXIT_MARKER + " ").encode()
    at = out.rfind(marker)
    if at >= 0:
        status = int(out[at + len(marker):].split(b"\r\n")[0])
        out = out[:at]
    sys.stdout.buffer.write(out.replace(b"\r\n", b"\n"))
    if err:
        sys.stderr.buffer.write(err.replace(WRAPPER_FRAME, b"", 1).replace(b"\r\n", b"\n"))
        status = 1
    return status


def put_file(raw, local, remote):
    # Written beside the target first: a failure part-way (a full drive) leaves the old file.
    part = remote + ".part"
    with open(local, "rb") as f:
        check(raw.exec_raw_paste(f"_f = open({part!r}, 'wb')\n".encode())[1])
        try:
            while True:
                piece = f.read(PUT_PIECE)
                if not piece:
                    break
                check(raw.exec_raw_paste(f"_f.write({piece!r})\n".encode())[1])
            check(raw.exec_raw_paste(b"_f.close()\n")[1])
        except BaseException:
            raw.exec_raw_paste(f"import os\n_f.close()\nos.remove({part!r})\n".encode())
            raise
    check(raw.exec_raw_paste(f"import os\n"
                             f"try:\n    os.remove({remote!r})\nexcept OSError:\n    pass\n"
                             f"os.rename({part!r}, {remote!r})\ndel _f\n".encode())[1])


def get_file(raw, remote, local):
    check(raw.exec_raw_paste(f"_f = open({remote!r}, 'rb')\n".encode())[1])
    part = local + ".part"
    try:
        with open(part, "wb") as f:
            while True:
                out, err = raw.exec_raw_paste(f"print(_f.read({GET_PIECE}).hex())\n".encode())
                check(err)
                piece = bytes.fromhex(out.decode().strip())
                if not piece:
                    break
                f.write(piece)
        os.replace(part, local)
    finally:
        if os.path.exists(part):
            os.remove(part)
        check(raw.exec_raw_paste(b"_f.close()\ndel _f\n")[1])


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
            status = run_program(raw, args[1])
        elif cmd == "put" and len(args) == 3:
            put_file(raw, args[1], args[2])
        elif cmd == "get" and len(args) == 3:
            get_file(raw, args[1], args[2])
        elif cmd == "ls" and len(args) <= 2:
            path = args[1] if len(args) == 2 else "/"
            out, err = raw.exec_raw_paste(
                f"import os\nfor n in sorted(os.listdir({path!r})):\n    print(n)\n".encode())
            check(err)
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
