# bytearray: construction, items, slice assignment that resizes, growth, operators
def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


print(bytearray(), bytearray(3), bytearray('ab', 'utf-8'), bytearray(b'abc'), bytearray([1, 255]))
print(bytearray(range(3)), bytearray(bytearray(b'xy')), bytearray(memoryview(b'mv')))
a = bytearray(b'abcdef')
a[1:3] = b'XYZW'
print(a, len(a))
a[0:4] = b''
print(a, len(a))
a[len(a):] = bytearray(b'!?')
a[2:2] = a[0:2]
print(a)
a[0] = 65
print(a, a[0], a[-1], a[1:3], a[-2:], a[5:1])
a.append(10)
a.extend(b'xy')
a.extend([1, 2])
a.extend(a[:2])
print(a, len(a))
a += b'++'
print(a)
b = bytearray(b'abc')
b[0:1] = b
print(b)
c = bytearray(b'ab')
c *= 3
print(c)
print(bytearray(b'a') == b'a', bytearray(b'a') < bytearray(b'b'), bytearray(b'ab') <= b'a')
print(bytearray(b'a') == 5, bytearray(b'a') == 'a', bytearray(b'ab') != bytearray(b'ab'))
print(bytearray(b'ab') + b'cd', bytearray(b'ab') * 3, 2 * bytearray(b'x'), bytearray(b'ab') * -1)
print(b'bc' in bytearray(b'abc'), b'' in bytearray(), b'ca' in bytearray(b'abc'))
print(bytearray(b'abc').find(b'c'), bytearray(b'abca').count(b'a'), bytearray(b'abc').startswith(b'ab'))
print(bytearray(b'abc').decode(), bytearray(b'\x01\xff').hex(), bool(bytearray()), len(bytearray(5)))
for x in bytearray(b'hi'):
    print(x)
print(list(bytearray(b'hi')), bytes(bytearray(b'hi')))


def set_big():
    a[0] = 256


def delete():
    del a[0]


check(lambda: bytearray('ab'))
check(lambda: bytearray(2, 3))
check(lambda: bytearray(-1))
check(lambda: a[::2])
check(lambda: a[100])
check(set_big)
check(delete)
check(lambda: 1 in bytearray(b'\x01'))
check(lambda: hash(bytearray()))
check(lambda: bytearray(b'a') < 1)
check(lambda: bytearray(b'a') + 1)
