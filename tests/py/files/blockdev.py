# Block devices given to VfsFat: the control interface, the older sync/count interface, and the
# answers a device may give.
import os
import storage


class OldDisk:
    # No ioctl: count() (and sync()) instead.
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.synced = 0

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf

    def count(self):
        return len(self.data) // 512

    def sync(self):
        self.synced += 1


disk = OldDisk(80)
storage.VfsFat.mkfs(disk)
vfs = storage.VfsFat(disk)
storage.remount("/", readonly=False)
os.mkdir("/sd2")
storage.mount(vfs, "/sd2")
with open("/sd2/x.txt", "w") as f:
    f.write("old interface")
print(open("/sd2/x.txt").read(), disk.synced > 0, os.statvfs("/sd2")[2] > 0)
os.sync()
storage.umount("/sd2")


class Failing(OldDisk):
    def __init__(self, data, answer):
        self.data = data
        self.answer = answer

    def readblocks(self, n, buf):
        OldDisk.readblocks(self, n, buf)
        return self.answer


for answer in (None, True, 0, False, 1, -5):
    bad = Failing(disk.data, answer)
    try:
        storage.VfsFat(bad)
        print(answer, "mounted")
    except OSError as e:
        print(answer, "OSError", e.args[0])


class NoWrite:
    def readblocks(self, n, buf):
        for i in range(len(buf)):
            buf[i] = 0

    def count(self):
        return 80


try:
    storage.VfsFat.mkfs(NoWrite())
except OSError as e:
    print("mkfs without writeblocks: OSError", e.args[0])


class Raising(OldDisk):
    def readblocks(self, n, buf):
        raise ValueError("device gone")


try:
    storage.VfsFat(Raising(1))
except ValueError as e:
    print("ValueError", e)
try:
    storage.VfsFat(object())
except AttributeError:
    print("AttributeError")
