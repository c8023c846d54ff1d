"""The board as a USB device of a real Linux kernel (a guest under QEMU, over usb-redir): its
identity, the console port and the prompt. Each class boots the guest once for many checks."""
import unittest

import usbvm
from board import quick_drive


class UsbCheck(unittest.TestCase):
    script = None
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
            cls.board_log = session.board_log()
        finally:
            session.close()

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

    def test_identity(self):
        self.expect("lsusb_identity", "device_class", "device_subclass_protocol",
                    "configuration_name", "storage_interface")

    def test_console_port(self):
        self.expect("tty_acm", "console_interface_name", "no_data_port")

    def test_prompt(self):
        self.expect("prompt_answers", "long_line_whole")

    def test_bring_up_is_logged(self):
        for line in ["Initializing USB", "Registering Full-Speed cdc_acm class", "usbd_init",
                     "USB initialized", "usbd enabled"]:
            self.assertIn(line + "\n", self.board_log)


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
