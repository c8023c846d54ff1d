# msgpack: the forms the packer writes, default handlers and the errors
import msgpack
from io import BytesIO


def packed(obj, **kw):
    b = BytesIO()
    msgpack.pack(obj, b, **kw)
    return b.getvalue().hex()


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


for v in [0, 127, -31, -32, -128, -129, 128, 255, 32767, -32768, 32768, 70000, -70000,
          2**30 - 1, -2**30]:
    print(v, packed(v))
for v in ['', 'a', 'a' * 31, 'é', b'', b'ab', bytearray(b'\x00'), memoryview(b'xyz'), 1.5, -0.0,
          None, False, True, {}, [], (1, 2), [[]], {'a': 1}]:
    print(repr(v), packed(v))
# Length forms of text, byte strings, arrays and dictionaries.


def head(obj):
    b = BytesIO()
    msgpack.pack(obj, b)
    return b.getvalue()[:5].hex()


for n in [31, 32, 255, 256]:
    print(n, head('a' * n), head(b'b' * n))
print(head(bytes(4000)), head('a' * 4000), head([0] * 300), head(tuple(range(16))))
for n in [15, 16, 17]:
    print(n, head({i: 0 for i in range(n)}))
print(head({i: 0 for i in range(300)}))
print(packed(msgpack.ExtType(5, b'ab')), packed(msgpack.ExtType(1, b'')),
      packed(msgpack.ExtType(2, b'x' * 16)), packed(msgpack.ExtType(3, b'x' * 3)))
for n in [1, 2, 4, 8, 16, 5, 300]:
    print(n, packed(msgpack.ExtType(9, bytes(n)))[:8])

# Values without a form go through default, once.
check(lambda: packed(2**40))
print(packed(2**40, default=lambda v: str(v)))
print(packed({1, 2}, default=lambda v: sorted(v)))
check(lambda: packed(2**40, default=str))
check(lambda: packed(2**40, default=5))
check(lambda: packed(object(), default=lambda v: {1, 2}))


class Holder:
    def conv(self, v):
        return [v >> 20]


print(packed(2**40, default=Holder().conv))
check(lambda: packed(msgpack.ExtType(1, 5)))
check(lambda: msgpack.pack(1, 5))
check(lambda: msgpack.pack(1, BytesIO(), 2))
check(lambda: msgpack.pack(1))

# A default handler that changes the container being packed: items are re-read at each step.
items = [2**40, 1, 2, 3]


def shrink(v):
    items.clear()
    return 0


check(lambda: packed(items, default=shrink))
items = [2**40, 1]


def grow(v):
    items.extend(range(100))
    return 'g'


print(packed(items, default=grow))
d = {'k': 2**40, 'j': 1}


def rehash(v):
    for i in range(50):
        d[i] = i
    return 'x'


check(lambda: len(packed(d, default=rehash)) > 0)
d = {'k': 2**40}


def empty(v):
    d.clear()
    return 0


check(lambda: packed(d, default=empty))
# What was written before an error stays in the stream.
b = BytesIO()
check(lambda: msgpack.pack([1, 2, object()], b))
print(b.getvalue())
