# Until storage.remount hands writing to Python, the drive is the USB host's to write.
import os
import storage

for op in (lambda: open("/x.txt", "w"), lambda: os.mkdir("/d"), lambda: os.remove("/code.py")):
    try:
        op()
    except OSError as e:
        print("OSError", e.args[0])
print(storage.getmount("/").readonly, len(open("/code.py").read()) > 0)
storage.remount("/", readonly=False)
print(storage.getmount("/").readonly)
with open("/x.txt", "w") as f:
    f.write("now")
print(open("/x.txt").read())
storage.remount("/", readonly=True)
