"""The board as a USB device of a real Linux kernel (a guest under QEMU, over usb-redir): its
identity, the console port and the prompt. Each class boots the guest once for many checks."""
import os
import subprocess
import unittest

import usbvm
from board import quick_drive

DRIVE_OFFSET = 0x181000  # the FAT volume in the flash file


class UsbCheck(unittest.TestCase):
    script = None
    then = None  # a second guest boot against the same board
    transport = "redir"
    checks = {}
    text = ""

    @classmethod
    def setUpClass(cls):
        why = usbvm.missing()
        if why:
            raise unittest.SkipTest(why)
        session = usbvm.Session(cls.drive_args(), transport=cls.transport)
        try:
            cls.checks, cls.text = session.run_guest(cls.script)
            if cls.then:
                more, text = session.run_guest(cls.then)
                cls.checks = {**cls.checks, **more}
                cls.text += text
            cls.board_log = session.board_log()
        finally:
            session.close()
        try:
            cls.after(session)
        finally:
            session.remove()

    @classmethod
    def after(cls, session):
        """Looks at what the guest left, with the simulator stopped."""

    @classmethod
    def drive_args(cls):
        return ["--drive", quick_drive()]

    def expect(self, *names):
        for name in names:
            with self.subTest(name):
                self.assertIn(name, self.checks, f"check not run; guest output:\n{self.text[-3000:]}")
                ok, why = self.checks[name]
                self.assertTrue(ok, why)


class Console(UsbCheck):
    script = "guest_console.sh"
    then = "guest_reconnect.sh"

    def test_identity(self):
        self.expect("lsusb_identity", "device_class", "device_subclass_protocol",
                    "configuration_name", "storage_interface")

    def test_console_port(self):
        self.expect("tty_acm", "console_interface_name", "no_data_port")

    def test_prompt(self):
        self.expect("prompt_answers", "long_line_whole")

    def test_host_leaves_and_comes_back(self):
        self.expect("reconnect_tty", "reconnect_prompt")

    def test_bring_up_is_logged(self):
        for line in ["Initializing USB", "Registering Full-Speed cdc_acm class", "usbd_init",
                     "USB initialized", "usbd enabled"]:
            self.assertIn(line + "\n", self.board_log)


class Drive(UsbCheck):
    """The flash drive over mass storage: mounted, written and checked by the guest."""
    script = "guest_drive.sh"

    @classmethod
    def drive_args(cls):
        return []  # the board's own drive in its flash, formatted at first start

    @classmethod
    def after(cls, session):
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        image = f"{session.flash}@@{DRIVE_OFFSET}"
        r = subprocess.run(["mtype", "-i", image, "::/random.bin"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        cls.host_copy = r.stdout if r.returncode == 0 else None
        with open(os.path.join(session.share, "random.bin"), "rb") as f:
            cls.written = f.read()
        r = subprocess.run(["mtype", "-i", image, "::/code.py"], env=env, stdout=subprocess.PIPE)
        cls.code_py = r.stdout
        with open(session.flash, "rb") as f:
            f.seek(DRIVE_OFFSET + 10000 * 512)  # the sector the guest tried to write
            cls.refused_sector = f.read(512)

    def test_drive_mounts_with_default_files(self):
        self.expect("disk_appears", "partition", "mount_vfat", "label", "default_files",
                    "boot_out_readable")

    def test_saved_code_runs_after_auto_reload(self):
        self.expect("reload_runs_saved_code")
        self.assertIn(b"saved from the guest", self.code_py)

    def test_written_data_reads_back_in_guest_and_on_host(self):
        self.expect("write_1mib", "fsck_clean", "remount", "read_back")
        self.assertEqual(len(self.written), 1 << 20)
        self.assertEqual(self.host_copy, self.written)

    def test_write_protected_while_python_owns_the_drive(self):
        self.expect("python_owns", "host_write_refused", "write_protected_for_host")
        self.assertNotEqual(self.refused_sector, b"\xa5" * 512)
        self.assertIn("Status: Read-only\n", self.board_log)


class DataPort(UsbCheck):
    script = "guest_data.sh"

    @classmethod
    def drive_args(cls):
        drive = quick_drive(boot__py="import usb_cdc\nusb_cdc.enable(console=True, data=True)\n",
                            code__py=ECHO)
        return ["--drive", drive]

    def test_two_serial_ports(self):
        self.expect("two_ports", "data_interface_name", "console_interface_name")

    def test_data_port_echo_passes_every_byte(self):
        self.expect("program_runs", "data_echo", "no_interrupt")

    def test_console_still_interrupts(self):
        self.expect("console_interrupts")


class UsbIp(UsbCheck):
    """The same device over USB/IP, imported by the guest's vhci-hcd with `usbip attach`."""
    script = "guest_usbip.sh"
    transport = "usbip"
    drive_args = DataPort.drive_args

    def test_attach_and_identity(self):
        self.expect("usbip_attach", "tty_acm", "lsusb_identity", "device_class",
                    "data_interface_name")

    def test_echo_and_prompt(self):
        self.expect("data_echo", "prompt_answers")


# Says it is ready now and then: the console drops output while no program holds the port open.
ECHO = """import supervisor
import usb_cdc
data = usb_cdc.data
data.timeout = 0.05
said = 0
while True:
    chunk = data.read(64)
    if chunk:
        data.write(chunk)
    elif supervisor.ticks_ms() > said:
        print("echo ready")
        said = supervisor.ticks_ms() + 500
"""


if __name__ == "__main__":
    unittest.main()
