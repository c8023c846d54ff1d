# storage: a second volume mounted at /sd, its routing, its errors and its write policy.
import os
import storage


class RamDisk:
    # A block device in RAM with the control interface: 1 init, 4 count, 5 block size.
    def __init__(self, blocks):
        self.data = bytearray(blocks * 512)
        self.blocks = blocks

    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]

    def writeblocks(self, n, buf):
        self.data[n * 512:n * 512 + len(buf)] = buf

    def ioctl(self, op, arg):
        if op == 4:
            return self.blocks
        if op == 5:
            return 512
        return 0


disk = RamDisk(96)
storage.VfsFat.mkfs(disk)
storage.remount("/", readonly=False)
try:
    storage.mount(storage.VfsFat(disk), "/nowhere")
except RuntimeError as e:
    print("RuntimeError", e)
vfs = storage.VfsFat(disk)
if "sd" not in os.listdir("/"):
    os.mkdir("/sd")
storage.mount(vfs, "/sd")
print(storage.getmount("/sd") is vfs, vfs.readonly)
with open("/sd/a.txt", "w") as f:
    f.write("on the volume")
print(os.listdir("/sd"), open("/sd/a.txt").read(), os.statvfs("/sd")[0])
with open("/sdx", "w") as f:
    f.write("on the drive")
print("sdx" in os.listdir("/"), "placeholder.txt" in os.listdir("/sd"))
for op in (lambda: storage.mount(storage.VfsFat(disk), "/sd"),
           lambda: os.mkdir("/sd"),
           lambda: os.rename("/sdx", "/sd/x"),
           lambda: storage.getmount("/sd/a.txt"),
           lambda: storage.umount("/nothing")):
    try:
        op()
    except OSError as e:
        print("OSError", e.args[0])
storage.remount("/sd", readonly=True)
print(vfs.readonly)
try:
    open("/sd/b.txt", "w")
except OSError as e:
    print("OSError", e.args[0])
storage.umount("/sd")
print("a.txt" in os.listdir("/sd"), sorted(os.listdir("/sd")))
print(b"on the volume" in disk.data)
try:
    storage.mount(42, "/sd")
except TypeError as e:
    print("TypeError", e)
try:
    storage.VfsFat(RamDisk(16)).mount(False, False)
except OSError as e:
    print("OSError", e.args[0])
