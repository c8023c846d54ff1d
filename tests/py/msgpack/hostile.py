# msgpack: hostile input ends in an exception and the program goes on
import msgpack
from io import BytesIO


def un(data, **kw):
    return msgpack.unpack(BytesIO(data), **kw)


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__)
    else:
        print(type(r).__name__)


# Deep nesting: the machine-stack check stops it.
check(lambda: un(b'\x91' * 1000 + b'\x90'))
check(lambda: un(b'\x91' * 20000 + b'\x90'))
check(lambda: un(b'\x81\x01' * 20000 + b'\x90'))
check(lambda: un(b'\xdc\x00\x01' * 20000 + b'\x90', use_list=False))
a = [1]
a.append(a)
check(lambda: msgpack.pack(a, BytesIO()))
d = {}
d['d'] = d
check(lambda: msgpack.pack(d, BytesIO()))
# Counts and lengths that claim more than the stream has: nothing is sized from them.
check(lambda: un(bytes.fromhex('dd40000001') + b'\x01' * 100, use_list=False))
check(lambda: un(bytes.fromhex('dd40000001') + b'\x01' * 100))
check(lambda: un(bytes.fromhex('df20000001') + b'\x01' * 100))
check(lambda: un(bytes.fromhex('ddffffffff')))
check(lambda: un(bytes.fromhex('dfffffffff') + b'\x01\x02'))
check(lambda: un(bytes.fromhex('c6ffffffff')))
check(lambda: un(bytes.fromhex('c6ffffffff') + b'x' * 1000))
check(lambda: un(bytes.fromhex('dbffffffff') + b'x' * 1000))
check(lambda: un(bytes.fromhex('c9ffffffff01') + b'x' * 1000))
check(lambda: un(bytes.fromhex('c6fffffff0') + b'x' * 1000))
# Headers cut short at every length.
for h in ['cd', 'ce00', 'cf000000', 'd3000000000000', 'c5ff', 'c600000', 'dc00', 'dd000000',
          'de00', 'df0000', 'c8', 'c900', 'da00', 'db0000']:
    check(lambda: un(bytes.fromhex(h + '0' * (len(h) % 2))))
print('still running')
