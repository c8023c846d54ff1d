# memoryview: windows that share memory, casts to other item codes, what a view may not do
def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


b = bytearray(b'abcd')
m = memoryview(b)
print(len(m), m[0], m[-1], bytes(m), m.hex(), list(m))
s = m[1:3]
s[0] = 65
print(b, bytes(s), len(s), s[1])
s[0:2] = b'XY'
print(b)
mm = memoryview(s)
print(bytes(mm[1:]), bytearray(m[2:]), bytes(m[3:1]))
b[3] = ord('!')
print(bytes(m), bytes(s))
i = memoryview(bytearray(4)).cast('i')
i[0] = -2
print(len(i), i[0], bytes(i), bytes(i.cast('B')))
h = memoryview(bytearray(b'\x01\x00\x02\x00\xff\xff')).cast('h')
print(h[0], h[1], h[2], list(h), len(h))
print(memoryview(b'ab') == b'ab', memoryview(b'ab')[0], memoryview(b'xyz')[1:] == b'yz')
print(bytes(memoryview(b'abcdef')[1:][1:][1:]))


def read_only():
    memoryview(b'ab')[0] = 1


def grow():
    m[0:2] = b'xyz'


def shrink():
    m[0:2] = b''


def extend():
    v = memoryview(b)
    v += b'x'


check(lambda: memoryview(1))
check(read_only)
check(grow)
check(shrink)
check(extend)
print(b)
check(lambda: memoryview(b'abc').cast('h'))
check(lambda: memoryview(b'ab').cast('z'))
check(lambda: m[4])
check(lambda: m[::2])
# the viewed bytearray may still grow (no export count): the view keeps the memory it was made on
v = memoryview(b)
b.extend(b'0123456789' * 10)
print(len(b), len(v), bytes(v), b[-3:])
