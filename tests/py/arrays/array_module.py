# array.array: every item code, growth, slices, operators and range checks
from array import array


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


print(array('i'), array('b', [1, -2]), array('B', [255]), array('h', [-32768, 32767]))
print(array('H', [65535]), array('i', [-2 ** 31]), array('I', [2 ** 32 - 1]), array('l', [7]))
print(array('L', [7]), array('q', [-2 ** 63]), array('Q', [2 ** 64 - 1]), array('f', [0.5, 2]))
print(array('d', [1.5]), array('i', b'\x01\x00\x00\x00'), array('h', bytearray(b'\x01\x00\x02\x00')))
print(array('B', range(3)), array('b', array('b', [5])), array('i', (x * x for x in range(4))))
a = array('i', [1, 2, 3])
a.append(4)
a.extend([5, 6])
a.extend(array('i', [7]))
print(a, len(a), a[0], a[-1], a[2:4])
a[0] = -1
a[1:3] = array('i', [20, 30, 40])
print(a)
a[0:5] = array('i')
print(a, len(a))
print(array('i', [1]) + array('i', [2]), array('h', [1, 2]) * 2, sum(array('i', [1, 2, 3])))
print(list(array('b', [3, 4])), bytes(array('h', [1, -1])), array('d', [0.25])[0])
print(array('B', [1, 2]) == array('B', [1, 2]), array('B', [1]) < array('B', [2]))
print(array('H', [256]) > array('H', [1]), array('B', [1]) == b'\x01', array('i', [1]) == 5)
h = array('h', [1, 2])
h += array('h', [3])
h *= 2
print(h)
check(lambda: array('x'))
check(lambda: array('z'))
check(lambda: array('i', b'\x01'))
check(lambda: array('B', [256]))
check(lambda: array('I', [-1]))
check(lambda: array('b', [-129]))
check(lambda: array('i', [1.5]))
check(lambda: array('i', [1])[5])
check(lambda: array('i', [1]) == array('h', [1]))
check(lambda: array('b', [1]) < array('b', [2]))
check(lambda: array('f', [1]) == array('f', [1]))
check(lambda: array('i', [1, 2])[::2])
check(lambda: array('i', [1]).append('x'))
# beyond CPython's array: + takes any buffer, and half floats are an item code
print(array('i', [1]) + b'\x02\x00\x00\x00', array('B', [7]) + bytearray(b'\x08'))
print(array('e', [1.0, -2.5, 65504.0, 65536.0, 2 ** -24]), bytes(array('e', [1.0])))
