# Import from the drive: packages, relative and circular imports, source before compiled files,
# failures and the module table (written by hand: paths and messages are the firmware's).
import os
import storage
import sys

storage.remount("/", readonly=False)


def write(name, text):
    with open(name, "w") as f:
        f.write(text)


def mkdir(name):
    try:
        os.mkdir(name)
    except OSError:
        pass


mkdir("/lib")
mkdir("/lib/pkg")
mkdir("/lib/pkg/deep")
mkdir("/lib/ns")
write("/lib/pkg/__init__.py", "print('init', __name__)\nfrom . import sub\nfrom .sub import v\n")
write("/lib/pkg/sub.py", "from . import sib\nfrom .sib import w\nv = w + 1\n")
write("/lib/pkg/sib.py", "w = 3\n")
write("/lib/pkg/deep/__init__.py", "from .. import sib\n")
write("/lib/pkg/deep/mod.py", "from ..sib import w\n")
write("/lib/ns/leaf.py", "q = 4\n")
write("/lib/a.py", "import b\nx = 1\ndef f():\n    return b.y\n")
write("/lib/b.py", "import a\ny = 2\ndef g():\n    return a.x\n")
write("/lib/bad.py", "print('running bad')\nraise ValueError('boom')\n")
write("/lib/rel.py", "from . import x\n")
write("/lib/dual.py", "kind = 'source'\n")
write("/lib/dual.nbc", "not a compiled module")
write("/lib/onlyc.nbc", "NABC")
write("/collections.py", "mine = True\n")
write("/gc.py", "raise ValueError('not me')\n")

import pkg

print(pkg.v, pkg.sub.w, pkg.sub.sib.__name__, pkg.__path__, pkg.__file__)
print(pkg.sub)
import pkg.deep.mod

print(pkg.deep.sib.w, pkg.deep.mod.w, pkg.deep.mod.__name__)
top = __import__("pkg.deep.mod")
leaf = __import__("pkg.deep.mod", None, None, ("w",))
print(top.__name__, leaf.__name__)
from pkg import sib

print(sib.w, sorted(m for m in sys.modules if m.startswith("pkg")))

import a
import b

print(a.f(), b.g())
import ns.leaf

print(ns.leaf.q, ns.__path__, hasattr(ns, "__file__"))
import dual

print(dual.kind, dual.__file__)
try:
    import onlyc
except ValueError as e:
    print("ValueError", e)
import collections
import gc

print(collections.mine, gc.isenabled())

for attempt in range(2):
    try:
        import bad
    except ValueError as e:
        print("ValueError", e, "bad" in sys.modules)


def failing(statement):
    try:
        exec(statement)
    except ImportError as e:
        print("ImportError", e)


failing("import rel")
failing("import nothere")
failing("import pkg.nothere")
failing("import a.x")
failing("from pkg import nothing")
failing("from dual import nothing")
failing("from . import x")
sys.path = []
failing("import dual")
