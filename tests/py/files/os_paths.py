# os over the drive: directories, stat, rename, remove and the errors they raise.
import os
import storage

storage.remount("/", readonly=False)


def err(f, *args):
    try:
        f(*args)
        print("no error")
    except OSError as e:
        print(type(e).__name__, e.args[0])


os.mkdir("/t")
os.mkdir("/t/sub")
with open("/t/a.txt", "w") as f:
    f.write("hello")
print(sorted(os.listdir("/t")))
st = os.stat("/t/a.txt")
print(len(st), st[0], st[6])
print(os.stat("/t/sub")[0], os.stat("/")[0])
os.chdir("/t")
print(os.getcwd(), sorted(os.listdir()))
os.chdir("sub")
print(os.getcwd())
os.chdir("..")
os.rename("a.txt", "b.txt")
print(sorted(os.listdir(".")))
err(os.mkdir, "/t")
err(os.mkdir, "/")
err(os.remove, "/t/sub")
err(os.rmdir, "/t/b.txt")
err(os.rmdir, "/t")
err(os.remove, "/t/none")
err(os.stat, "/t/none")
err(os.listdir, "/t/none")
err(open, "/")
err(open, "/t/none")
os.unlink("/t/b.txt")
os.rmdir("/t/sub")
os.chdir("/")
os.rmdir("/t")
print("t" in os.listdir("/"))
print(os.sep, os.getenv("NOT_SET"), os.getenv("NOT_SET", 5))
try:
    os.urandom(4)
except NotImplementedError as e:
    print("NotImplementedError", e)
print(os.uname()[0], os.uname().machine)
print(len(os.statvfs("/")))
