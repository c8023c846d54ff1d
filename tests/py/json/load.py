# json.load: streams, objects with only readinto, and readinto methods that misbehave
import json
import io


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(repr(r))


# load stops after the first value: one byte of look-ahead is taken from the stream.
s = io.BytesIO(b'{"a":1}{"b":2}')
print(json.load(s), s.read(1))
s = io.StringIO('[1, [2, {"x": "y"}]] tail')
print(json.load(s), repr(s.read()))
s = io.BytesIO(b'  5')
print(json.load(s), s.read())
check(lambda: json.load(io.BytesIO(b'')))
check(lambda: json.load(io.BytesIO(b'[1, 2')))
check(lambda: json.load(5))


class Chunks:
    # Hands out its data in pieces of at most n bytes through readinto.
    def __init__(self, data, n):
        self.data = data
        self.n = n

    def readinto(self, buf):
        k = min(self.n, len(buf), len(self.data))
        buf[:k] = self.data[:k]
        self.data = self.data[k:]
        return k


doc = b'{"list": [' + b', '.join(b'%d' % i for i in range(40)) + b'], "s": "' + b'z' * 100 + b'"}'
for n in [1, 7, 64]:
    v = json.load(Chunks(doc, n))
    print(n, len(v['list']), sum(v['list']), len(v['s']))


class Bad:
    # readinto results that must not be trusted: counts beyond the buffer, negative counts,
    # None (nothing now), a kept buffer and a buffer grown or shrunk by the method.
    def __init__(self, mode):
        self.mode = mode
        self.calls = 0
        self.kept = None

    def readinto(self, buf):
        self.calls += 1
        print('readinto gets', type(buf).__name__, len(buf))
        if self.mode == 'big':
            return 1000
        if self.mode == 'negative':
            return -1
        if self.mode == 'none':
            return None
        if self.mode == 'text':
            return 'x'
        if self.mode == 'keep':
            if self.calls == 1:
                self.kept = buf
                buf[:3] = b'[1,'
                return 3
            # The first buffer changed later does not change what was read.
            self.kept[:] = b'garbage!'
            buf[:2] = b'2]'
            return 2
        if self.mode == 'append':
            buf[:] = b'[5]'
            buf.extend(b' ' * 100)
            return len(buf)
        if self.mode == 'shrink':
            buf[:] = b'[7]'
            return 5
        return 0


for mode in ['big', 'negative', 'none', 'text', 'keep', 'append', 'shrink', 'end']:
    print(mode, end=': ')
    check(lambda: json.load(Bad(mode)))


class NoRead:
    pass


check(lambda: json.load(NoRead()))
