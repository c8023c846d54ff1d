# open() in every mode, and the stream methods of files.
import storage

storage.remount("/", readonly=False)

with open("/m.txt", "w") as f:
    print(f.write("one\ntwo\nthree"))
with open("/m.txt") as f:
    print(repr(f.readline()), repr(f.read(3)), f.readlines())
with open("/m.txt") as f:
    print([line for line in f])
with open("/m.txt", "rb") as f:
    print(f.read(5), f.tell(), f.seek(-2, 2), f.read())
with open("/m.txt", "a") as f:
    f.write("!")
with open("/m.txt", "r+") as f:
    f.write("ONE")
    f.seek(0)
    print(repr(f.read()))
with open("/m.txt", "w+") as f:
    f.write("fresh")
    f.seek(0)
    print(f.read())
with open("/m.txt", "a+") as f:
    f.write("+")
    f.seek(0)
    print(f.read())
with open("/n.bin", "xb") as f:
    print(f.write(b"abcdef", 1, 3))
print(open("/n.bin", "rb").read())
buf = bytearray(4)
with open("/n.bin", "rb") as f:
    print(f.readinto(buf), buf)
for mode in ("x", "rw", "rbb", "+", "q"):
    try:
        open("/n.bin", mode)
    except OSError as e:
        print(mode, "OSError", e.args[0])
    except ValueError as e:
        print(mode, "ValueError", e)
f = open("/n.bin")
f.close()
f.close()
try:
    f.read()
except OSError as e:
    print("closed", e.args[0])
print(repr(open("/n.bin", "rb"))[:10], repr(open("/n.bin"))[:17])
with open("/p.txt", "w") as out:
    print(open("/m.txt").read(), file=out)
print(open("/p.txt").read().strip())
