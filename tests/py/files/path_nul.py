# A NUL inside a path would cut it short: every path argument refuses it, and nothing changes.
import os
import storage

storage.remount("/", readonly=False)
with open("/a.txt", "w") as f:
    f.write("a")
calls = [
    ("open", lambda: open("/a.txt\x00.py")),
    ("open w", lambda: open("/a.txt\x00b", "w")),
    ("stat", lambda: os.stat("/a.txt\x00")),
    ("listdir", lambda: os.listdir("/\x00")),
    ("mkdir", lambda: os.mkdir("/d\x00ir")),
    ("remove", lambda: os.remove("/a.txt\x00x")),
    ("rename from", lambda: os.rename("/a.txt\x00", "/b.txt")),
    ("rename to", lambda: os.rename("/a.txt", "/b.txt\x00")),
    ("rmdir", lambda: os.rmdir("/\x00")),
    ("chdir", lambda: os.chdir("/\x00lib")),
    ("statvfs", lambda: os.statvfs("/\x00")),
    ("utime", lambda: os.utime("/a.txt\x00", (0, 0))),
    ("getmount", lambda: storage.getmount("/\x00")),
    ("remount", lambda: storage.remount("/\x00", readonly=False)),
    # The mounted file system's own methods take the same paths.
    ("vfs open", lambda: storage.getmount("/").open("/a.txt\x00", "r")),
    ("vfs stat", lambda: storage.getmount("/").stat("/a.txt\x00")),
    ("vfs mkdir", lambda: storage.getmount("/").mkdir("/d\x00")),
    ("vfs remove", lambda: storage.getmount("/").remove("/a.txt\x00")),
    ("vfs ilistdir", lambda: list(storage.getmount("/").ilistdir("/\x00"))),
]
for name, call in calls:
    try:
        call()
        print(name, "no error")
    except ValueError as e:
        print(name, "ValueError", e)
print(sorted(n for n in os.listdir("/") if n in ("a.txt", "b.txt", "dir", "d")))
print(open("/a.txt").read(), os.getcwd())
