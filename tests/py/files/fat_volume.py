# The FAT drive's volume methods as programs meet them through os, open and storage.
import os
import storage

vfs = storage.getmount("/")
print(type(vfs).__name__, vfs.label, vfs.readonly)
storage.remount("/", readonly=False)
print(vfs.readonly)

# Time stamps: files written on the board carry the fixed 2016-09-01 16:43:34 (seconds halved).
with open("/t.txt", "w") as f:
    f.write("x" * 600)
st = os.stat("/t.txt")
print(st[0], st[6], st[7], st[7] == st[8] == st[9])
print(os.stat("/")[0], os.stat("/")[7])
os.utime("/t.txt", (1700000001, 0))
print(os.stat("/t.txt")[7])
for bad in ((1, 2, 3), [1, 2], (1.5, 2)):
    try:
        os.utime("/t.txt", bad)
    except TypeError as e:
        print("TypeError", e)

# Directories, listing with bytes names, the current directory.
os.mkdir("/d")
os.mkdir("/d/e")
with open("/d/e/f.bin", "wb") as f:
    f.write(b"abc")
print(list(vfs.ilistdir("/d")), list(vfs.ilistdir(b"/d/e")))
os.chdir("/d")
print(os.getcwd(), vfs.getcwd(), os.listdir(), open("e/f.bin", "rb").read())
os.chdir("/")

# remove takes files only, rmdir empty directories only; rename replaces a file.
for name, op, arg in (("remove", os.remove, "/d"), ("rmdir", os.rmdir, "/t.txt"),
                      ("rmdir", os.rmdir, "/d"), ("remove", os.remove, "/nope"),
                      ("mkdir", os.mkdir, "/d"), ("mkdir", os.mkdir, "/no/such")):
    try:
        op(arg)
    except OSError as e:
        print(name, arg, "OSError", e.args[0])
with open("/a", "w") as f:
    f.write("new")
with open("/b", "w") as f:
    f.write("old")
os.rename("/a", "/b")
print(open("/b").read(), "a" in os.listdir("/"))
try:
    os.rename("/b", "/d")
except OSError as e:
    print("rename onto a directory: OSError", e.args[0])

# Modes.
for mode in ("rw", "rbb", "r++", "", "z"):
    try:
        open("/b", mode)
    except ValueError as e:
        print(repr(mode), "ValueError", e)
try:
    open("/b", "x")
except OSError as e:
    print("x on an existing file: OSError", e.args[0])
try:
    open("/missing.txt")
except OSError as e:
    print(e)

# A long file read with seeks everywhere (the cluster map for fast seeks).
with open("/long.bin", "wb") as f:
    for i in range(40):
        f.write(bytes([i]) * 512)
with open("/long.bin", "rb") as f:
    ok = True
    for i in (39, 0, 20, 5, 38, 1):
        f.seek(i * 512 + 7)
        ok = ok and f.read(1) == bytes([i])
    print("seeks", ok, f.seek(0, 2), f.tell())

# statvfs: 512-byte clusters; the label can be changed while Python may write.
sv = os.statvfs("/")
print(sv[0], sv[1], sv[2], sv[3] <= sv[2], sv[9])
vfs.label = "NEWNAME"
print(vfs.label)
vfs.label = "SELKIE"
storage.remount("/", readonly=True)
try:
    vfs.label = "X"
except OSError as e:
    print("OSError", e)
print(repr(open("/b"))[:20])
