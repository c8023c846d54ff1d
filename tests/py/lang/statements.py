# Every statement form.
x = 1
x += 2
a, b = 1, 2
a, b = b, a
first, *rest = [1, 2, 3, 4]
*init, last = (5, 6, 7)
print(x, a, b, first, rest, init, last)
del rest
if x > 2:
    print("big")
elif x > 1:
    print("medium")
else:
    print("small")
i = 0
while i < 5:
    i += 1
    if i == 2:
        continue
    if i == 4:
        break
    print("while", i)
else:
    print("not reached")
for j in range(3):
    pass
else:
    print("for else", j)
assert x == 3, "x is three"
try:
    assert x == 4, "x is not four"
except AssertionError as e:
    print("assert", e)
global_name = "g"
def use_global():
    global global_name
    global_name = "changed"
use_global()
print(global_name)
import io
with io.StringIO("# a first line\nsecond") as f:
    print(f.readline().strip())
import sys as system, os
from os import listdir as ls
print(system.path[0] == "", callable(ls))
class C:
    "doc strings are dropped by the compiler"
    attr = 1
print(C.attr, hasattr(C, "__doc__"))
lam = lambda v, w=2: v * w
print(lam(3), lam(3, 3))
print([k for k in range(10) if k % 3 == 0], {k: k * k for k in range(3)}, {k % 2 for k in range(5)})
print(list(v * 2 for v in range(3)))
print(1 if x else 2, not x, x and 0, x or 0, -x, ~x, +x)
print(1 < x <= 3, x is not None, x in [3], x not in [3])
print(7 // 2, 7 % 3, 2 ** 10, 7 / 2, 1 << 4, 256 >> 2, 6 & 3, 6 | 3, 6 ^ 3)
s = "abc"
print(s[1], s[-1], list(s)[::-1], s[1:], (1, 2)[0])
d = {"k": [1, 2]}
d["k"][0] = 9
d["n"] = 1
print(d)
n = 0
def outer():
    v = 1
    def inner():
        nonlocal v
        v += 1
        return v
    return inner() + inner()
print(outer())
print(f"{x}-{x * 2:>4}-{s!r}")
