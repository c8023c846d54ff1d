# enumerate, filter, map, zip, reversed, iteration through __getitem__, deque
from collections import deque

print(list(enumerate('ab')), list(enumerate(['x'], 5)), list(enumerate(iterable='y', start=-1)))
print(list(filter(None, [0, 1, '', 'a', [], [2]])), list(filter(lambda x: x % 2, range(7))))
print(list(map(lambda a, b: a + b, range(5), (10, 20))), list(map(str, [1, 2])))
print(list(zip()), list(zip(range(3), 'ab')), list(zip([1, 2])))
print(list(reversed([1, 2, 3])), list(reversed(range(3))), list(reversed(())), list(reversed('abc')))
it = iter([1, 2])
print(next(it), list(it))
z = zip([1, 2, 3], [4])
print(list(z), list(z))


class Seq:
    def __init__(self, end):
        self.end = end

    def __getitem__(self, i):
        if i >= 3:
            raise self.end
        return i * 10


print(list(Seq(IndexError)), list(Seq(StopIteration)))
try:
    list(Seq(KeyError))
except KeyError:
    print('KeyError')


class Rev:
    def __reversed__(self):
        return iter('mine')


print(list(reversed(Rev())))

d = deque((), 2)
d.append(1)
d.append(2)
d.append(3)
print(list(d), len(d), bool(d))
d.appendleft(0)
print(list(d), d[0], d[-1])
d[0] = 7
print(d.popleft(), d.pop(), len(d), bool(d))
d.extend(range(5))
print(list(d))
for bad in [lambda: deque((), 2).pop(), lambda: deque((), 2).popleft()]:
    try:
        bad()
    except IndexError:
        print('IndexError')
try:
    deque((), -1)
except ValueError:
    print('ValueError')
