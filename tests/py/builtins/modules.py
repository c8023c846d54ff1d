# The core modules and module objects (written by hand: the records are the firmware's).
import builtins
import errno
import gc
import nimbus
import sys
import usys
from collections import OrderedDict, deque, namedtuple

print(sys.version_info, sys.version[:7], sys.platform, sys.byteorder)
print(sys.implementation.name, sys.implementation._nbc, len(sys.implementation.version))
print(sys.implementation.version[3] == "", type(sys.implementation._machine) is str)
print(sys.maxsize, sys.maxsize + 1, type(sys.maxsize) is int)
print(sys.path, sys.argv, usys is sys, repr(sys))
print("sys" in sys.modules, "builtins" in sys.modules)
old = sys.path
sys.path = ["/x"]
print(sys.path, old)
sys.path = old
try:
    sys.exit(3)
except SystemExit as e:
    print("SystemExit", e.args)
try:
    sys.exit()
except SystemExit as e:
    print("SystemExit", e.args)
try:
    sys.version = 1
except AttributeError as e:
    print("AttributeError", e)

print(gc.isenabled(), gc.collect())
gc.disable()
print(gc.isenabled())
gc.enable()
before = gc.mem_alloc()
keep = [0] * 1000
print(gc.mem_alloc() - before >= 4000, gc.mem_free() > 0)

print(nimbus.const(5), errno.ENOENT, errno.EAGAIN, errno.ENOTCONN)
print(errno.errorcode[2], errno.errorcode[95], len(errno.errorcode))
try:
    raise OSError(errno.ENOENT)
except OSError as e:
    print(e.args[0] == errno.ENOENT, errno.errorcode[e.args[0]])

P = namedtuple("P", "x y")
print(P(1, 2).y, list(OrderedDict([(2, 0), (1, 0)])), len(deque((1, 2), 5)))

builtins.shared_name = "everywhere"
print(shared_name)
del builtins.shared_name
try:
    shared_name
except NameError as e:
    print("NameError", e)
print(builtins.len is len, builtins.__name__)
try:
    gc.x = 1
except AttributeError as e:
    print("AttributeError", e)
