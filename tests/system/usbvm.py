"""The board's USB device seen by a real Linux kernel: a guest under QEMU (../shared/tools/hostvm)
whose usb-redir device is connected to the simulator's `--usb redir:PATH`. A guest script prints
one `CHECK name ok` or `CHECK name FAIL why` line per check; each boot runs many checks."""
import atexit
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

from board import KELPIE

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def _find_hostvm():
    # shared/ lies beside the repository (or beside the folder of its work trees).
    for up in ("..", os.path.join("..", "..")):
        path = os.path.normpath(os.path.join(ROOT, up, "shared", "tools", "hostvm"))
        if os.path.isdir(path):
            return path
    return os.path.normpath(os.path.join(ROOT, "..", "shared", "tools", "hostvm"))


HOSTVM = os.environ.get("HOSTVM") or _find_hostvm()
GUEST_SCRIPTS = os.path.join(os.path.dirname(__file__), "usb")
CHECK = re.compile(r"^CHECK (\S+) (ok|FAIL)(?: (.*))?$", re.M)


def missing():
    """Why the guest cannot run here, or None."""
    if not os.path.isfile(os.path.join(HOSTVM, "run-guest.sh")):
        return f"no hostvm at {HOSTVM}"
    if shutil.which("qemu-system-x86_64") is None:
        return "QEMU is not installed (sh tools/install-deps.sh installs it)"
    return None


_initramfs = None


def initramfs():
    """Builds the guest's kernel and initramfs once per process (about a second)."""
    global _initramfs
    if _initramfs is None:
        out = tempfile.mkdtemp(prefix="kelpie-hostvm-")
        atexit.register(shutil.rmtree, out, True)
        # fsck.fat checks the drive from inside the guest.
        extra = [a for b in ["fsck.fat"] if shutil.which(b, path="/usr/sbin:/sbin:/usr/bin")
                 for a in ("--binary", shutil.which(b, path="/usr/sbin:/sbin:/usr/bin"))]
        subprocess.run([os.path.join(HOSTVM, "build-initramfs.sh"), "--out", out, *extra],
                       check=True, stdout=subprocess.DEVNULL)
        _initramfs = out
    return _initramfs


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """One simulator with its USB device on a usb-redir socket (or, with transport "usbip", on a
    USB/IP port that the guest reaches through a virtio-serial port), and one guest boot."""

    def __init__(self, drive_args, extra=(), transport="redir"):
        self.work = tempfile.mkdtemp(prefix="kelpie-usb-")
        self.sock = os.path.join(self.work, "redir.sock")
        self.log = os.path.join(self.work, "kelpie.log")
        self.share = os.path.join(self.work, "share")
        self.transport = transport
        os.makedirs(self.share)
        if transport == "usbip":
            self.port = free_port()
            usb = f"usbip:{self.port}"
        else:
            usb = f"redir:{self.sock}"
        self.flash = os.path.join(self.work, "flash.bin")  # one simulator per flash file
        args = [KELPIE, *drive_args, "--flash", self.flash, "--usb", usb, "--log", self.log, *extra]
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)

    def run_guest(self, script, files=(), timeout=150):
        """Boots the guest with `script` (from tests/system/usb) and `files` in its share;
        returns ({check: (ok, why)}, console text)."""
        for _ in range(100):
            if self.proc.poll() is not None or self._listening():
                break
            time.sleep(0.05)
        if self.proc.poll() is not None:
            raise AssertionError("the simulator stopped: " + self.proc.stderr.read().decode())
        for f in files:
            shutil.copy(f, self.share)
        shutil.copy(os.path.join(GUEST_SCRIPTS, "lib.sh"), self.share)
        if self.transport == "usbip":
            usb = ["--xhci", os.path.join(GUEST_SCRIPTS, script), "--",
                   "-device", "virtio-serial-pci,id=usbipser",
                   "-chardev", f"socket,id=usbip,host=127.0.0.1,port={self.port}",
                   "-device", "virtserialport,bus=usbipser.0,chardev=usbip,name=usbip"]
        else:
            usb = ["--usbredir", self.sock, os.path.join(GUEST_SCRIPTS, script)]
        r = subprocess.run([os.path.join(HOSTVM, "run-guest.sh"), "--out", initramfs(),
                            "--share", self.share, "--timeout", str(timeout), "--quiet",
                            "--log", os.path.join(self.work, "console.log"), *usb],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout + 30)
        text = r.stdout.decode("utf-8", "replace")
        output = os.path.join(self.share, "guest-output.log")
        if os.path.exists(output):
            with open(output, encoding="utf-8", errors="replace") as f:
                text = f.read() + "\n" + text
        checks = {m.group(1): (m.group(2) == "ok", m.group(3) or "") for m in CHECK.finditer(text)}
        return checks, text

    def _listening(self):
        if self.transport != "usbip":
            return os.path.exists(self.sock)
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def board_log(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def remove(self):
        """Removes the session's files (flash, share, logs) once nobody needs them."""
        self.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()
