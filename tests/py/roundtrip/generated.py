# Round trips over generated values: msgpack unpack(pack(v)), json loads(dumps(v)) and struct
# unpack(pack(fmt, *values)) give the values back.
import json
import msgpack
import struct
from io import BytesIO

seed = 12345


def rnd(n):
    # xorshift32: the same sequence on every run
    global seed
    x = seed
    x ^= (x << 13) & 0xFFFFFFFF
    x ^= x >> 17
    x ^= (x << 5) & 0xFFFFFFFF
    seed = x
    return x % n


def gen_int():
    return [rnd(128), -rnd(33), rnd(256) - 128, rnd(65536) - 32768, rnd(1 << 30) - (1 << 29),
            rnd(1 << 30)][rnd(6)]


def gen_float():
    # finite single-precision values of every magnitude
    return (rnd(1 << 23) + (1 << 23)) * 2.0 ** (rnd(200) - 120) * (1 - 2 * rnd(2))


def gen_str():
    chars = ['a', 'z', '"', '\\', '\n', '\x01', 'é', '€', '😀', ' ', '/']
    return ''.join(chars[rnd(len(chars))] for _ in range(rnd(40)))


def gen(depth, for_json):
    k = rnd(10 if depth < 3 else 6)
    if k == 0:
        return gen_int()
    if k == 1:
        return gen_float()
    if k == 2:
        return gen_str()
    if k == 3:
        return [None, True, False][rnd(3)]
    if k == 4:
        if for_json:
            return gen_str()
        return bytes(rnd(256) for _ in range(rnd(100)))
    if k == 5:
        if for_json:
            return gen_int()
        return msgpack.ExtType(rnd(128), bytes(rnd(256) for _ in range(rnd(20))))
    if k in (6, 7):
        items = [gen(depth + 1, for_json) for _ in range(rnd(7))]
        return tuple(items) if k == 7 else items
    d = {}
    for _ in range(rnd(6)):
        key = gen_str() if for_json or rnd(2) else gen_int()
        d[key] = gen(depth + 1, for_json)
    return d


def same(a, b):
    # equality with tuples read back as lists and extension records compared by content
    if isinstance(a, tuple):
        a = list(a)
    if isinstance(a, list):
        return isinstance(b, list) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return isinstance(b, dict) and len(a) == len(b) and all(k in b and same(v, b[k]) for k, v in a.items())
    if isinstance(a, msgpack.ExtType):
        return isinstance(b, msgpack.ExtType) and a.code == b.code and a.data == b.data
    return type(a) == type(b) and a == b


bad = 0
for i in range(300):
    v = gen(0, False)
    s = BytesIO()
    msgpack.pack(v, s)
    s.seek(0)
    back = msgpack.unpack(s)
    if not same(v, back) or s.read() != b'':
        bad += 1
        print('msgpack', i, repr(v)[:200])
print('msgpack', bad)

bad = 0
for i in range(300):
    v = gen(0, True)
    text = json.dumps(v)
    back = json.loads(text)
    if not same(v, back):
        bad += 1
        print('json', i, text[:200])
print('json', bad)

codes = 'bBhHiIlLqQfdes'
ranges = {'b': 8, 'h': 16, 'i': 32, 'l': 32, 'q': 64}
bad = 0
for i in range(300):
    fmt = '@<>!='[rnd(5)]
    values = []
    for _ in range(1 + rnd(8)):
        c = codes[rnd(len(codes) - 1)] if rnd(5) else 'x'
        n = 1 + rnd(3)
        if c == 'x':
            fmt += '%dx' % n
            continue
        if c == 's':
            fmt += '%ds' % n
            values.append(bytes(rnd(256) for _ in range(n)))
            continue
        fmt += '%d%s' % (n, c) if n > 1 else c
        for _ in range(n):
            if c in 'fd':
                values.append(gen_float())
            elif c == 'e':
                values.append((rnd(4096) - 2048) / 8)
            else:
                bits = ranges[c.lower()]
                top = 1 << bits
                v = (rnd(1 << 30) << 34 | rnd(1 << 30) << 4 | rnd(16)) % top
                values.append(v if c.isupper() else v - top // 2)
    data = struct.pack(fmt, *values)
    back = struct.unpack(fmt, data)
    if len(data) != struct.calcsize(fmt) or list(back) != values:
        bad += 1
        print('struct', fmt, values, back)
    buf = bytearray(len(data) + 3)
    struct.pack_into(fmt, buf, 3, *values)
    if list(struct.unpack_from(fmt, buf, 3)) != values or buf[3:] != data:
        bad += 1
        print('struct at offset', fmt)
print('struct', bad)
