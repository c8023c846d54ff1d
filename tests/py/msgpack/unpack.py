# msgpack: reading every type code, options, ExtType and the errors
import msgpack
from io import BytesIO


def un(hexdata, **kw):
    return msgpack.unpack(BytesIO(bytes.fromhex(hexdata)), **kw)


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(repr(r))


for h in ['00', '7f', 'e0', 'ff', '80', '8101a0', '90', '93010203', 'a0', 'a3616263', 'c0', 'c2',
          'c3', 'c400', 'c4026162', 'c5000178', 'c60000000179', 'ca3fc00000',
          'cb3ff8000000000000', 'cc ff', 'cd ffff', 'ce ffffffff', 'cf ffffffffffffffff',
          'd0 80', 'd1 8000', 'd2 80000000', 'd3 8000000000000000', 'd3 ffffffffffffffff',
          'd9 03 616263', 'da 0001 78', 'db 00000001 79', 'dc 0002 0102', 'dd 00000001 c0',
          'de 0001 01 02', 'df 00000001 a1 6b c3', '82 01 02 01 03', '92 91 90 80',
          '81 92 01 02 c3', 'a2 c3 a9', 'cb 7ff0000000000000', 'cb 3fb999999999999a']:
    check(lambda: un(h.replace(' ', '')))

print(un('920102', use_list=False), un('92 91 01 90'.replace(' ', ''), use_list=False))
print(un('81 92 01 02 c3'.replace(' ', ''), use_list=False))

# Extensions: an ExtType with the signed code, or what ext_hook makes of it.
for h in ['d4 05 61', 'd5 ff 6162', 'd6 01 00000000', 'd7 02 0000000000000000',
          'd8 03 00000000000000000000000000000000', 'c7 00 07', 'c7 02 80 6162', 'c8 0001 01 78',
          'c9 00000001 01 78']:
    e = un(h.replace(' ', ''))
    print(type(e).__name__, e.code, e.data)
print(un('d50561 62'.replace(' ', ''), ext_hook=lambda code, data: (code, data)))
check(lambda: un('d50561 62'.replace(' ', ''), ext_hook=5))
check(lambda: un('c0', ext_hook=dict))

e = msgpack.ExtType(5, b'ab')
print(e.code, e.data)
e.code = 127
e.data = 'anything'
print(e.code, e.data)
check(lambda: setattr(e, 'code', -1))
check(lambda: setattr(e, 'code', 128))
check(lambda: setattr(e, 'code', 'x'))
print(msgpack.ExtType(code=0, data=b'').code, msgpack.ExtType(1, data=None).data)
check(lambda: msgpack.ExtType(128, b''))
check(lambda: msgpack.ExtType(-1, b''))
check(lambda: msgpack.ExtType(1))

# Errors: the unassigned code, data that ends early, and keys that cannot be hashed.
for h in ['c1', '', 'da 0005 61', 'a3 6162', 'cd 01', '92 01', '81 01', 'd9', 'c4 05 0102',
          'c6 ffffffff', 'c6 ffffffff 00', 'db ffffffff 41', 'c7 03', 'c7 03 01 61', 'a1 ff',
          'd9 02 c3 28', '81 90 01', '81 80 01']:
    print(repr(h), end=' ')
    check(lambda: un(h.replace(' ', '')))
check(lambda: msgpack.unpack(5))
check(lambda: msgpack.unpack(BytesIO(b'\x01'), 5))
# A stream holding several values gives them one by one.
s = BytesIO(bytes.fromhex('01a178c3'))
print(msgpack.unpack(s), msgpack.unpack(s), msgpack.unpack(s))
check(lambda: msgpack.unpack(s))
