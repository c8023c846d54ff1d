# storage: a second volume mounted at /sd, its routing, its errors and its write policy.
import os
import storage

storage.remount("/", readonly=False)
os.mkdir("/sub")
try:
    storage.mount(storage.VfsHost("/sub"), "/nowhere")
except RuntimeError as e:
    print("RuntimeError", e)
vfs = storage.VfsHost("/sub")
if "sd" not in os.listdir("/"):
    os.mkdir("/sd")
storage.mount(vfs, "/sd")
print(storage.getmount("/sd") is vfs, vfs.readonly)
with open("/sd/a.txt", "w") as f:
    f.write("on the volume")
print(os.listdir("/sub"), open("/sub/a.txt").read())
with open("/sdx", "w") as f:
    f.write("on the drive")
print("sdx" in os.listdir("/"))
for op in (lambda: storage.mount(storage.VfsHost("/sub"), "/sd"),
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
print("a.txt" in os.listdir("/sd"), sorted(os.listdir("/sub")))
try:
    storage.mount(42, "/sd")
except TypeError as e:
    print("TypeError", e)
