# tuples, named tuples, ranges and slice objects
from collections import namedtuple

print((), (1,), (1, 'a'), tuple(), tuple([1, 2]), tuple(range(3)), tuple('ab'))
t = (1, 2, 3)
print(t + (4,), t * 2, 2 * t, t * 0, t[1:], t[-2:-1], t[5:], t[-1], t.count(2), t.index(3))
print(t < (1, 2, 3, 0), (2,) >= (1, 9), (1,) == [1], 2 in t, 5 in t, len(t), bool(()))
print(hash((1, 2)) == hash((1, 2)), hash((1, (2, 'x'))) == hash((1, (2, 'x'))))
x = (1, 2)
x += (3,)
print(x)
try:
    hash((1, []))
except TypeError:
    print('TypeError')
try:
    t[0] = 5
except TypeError:
    print('TypeError')

P = namedtuple('P', 'x y')
p = P(1, y=2)
print(p, p.x, p.y, p[0], p[-1], p[1:], p == (1, 2), (1, 2) == p, hash(p) == hash((1, 2)))
print(list(p), len(p), P(*t[:2]))
Q = namedtuple('Q', ['a', 'b', 'c'])
print(Q(1, 2, 3), Q(c=3, b=2, a=1))
for bad in [lambda: P(1), lambda: P(1, z=2), lambda: P(1, x=2)]:
    try:
        bad()
    except TypeError:
        print('TypeError')
try:
    p.x = 3
except AttributeError:
    print('AttributeError')

for r in [range(5), range(2, 5), range(0, 10, 3), range(10, 0, -3), range(0, 10, -1),
          range(5, 5), range(-3)]:
    print(r, list(r), len(r), bool(r))
r = range(10)
print(r[2:8:2], r[::-1], list(range(1, 20, 3)[::-1]), r[-1], range(5, -5, -2)[2])
print(r.start, r.stop, r.step, 3 in r, 10 in r)
print(list(range(2**31 - 16, 2**31 - 1, 100)), len(range(0, 2**31 - 1, 2**30)))
for bad in [lambda: r[10], lambda: r[-11], lambda: range(1, 2, 0)]:
    try:
        bad()
    except (IndexError, ValueError) as e:
        print(type(e) is IndexError)

s = slice(3)
print(s, s.start, s.stop, s.step, slice(1, 'a'), slice(1, 2, 3).indices(10))
for s in [slice(None), slice(-3, None), slice(7, 3), slice(100, None), slice(None, None, -1),
          slice(8, 2, -2), slice(-20, 20, -3), slice(None, -100, -1), slice(-100, 100)]:
    print(s.indices(10))
try:
    slice(None, None, 0).indices(3)
except ValueError:
    print('ValueError')
try:
    hash(slice(1))
except TypeError:
    print('TypeError')
