# Where this firmware differs from CPython on purpose, and its sound limits (expected output
# written by hand).
from collections import OrderedDict, deque, namedtuple

print(range(1, 2) == range(1, 2))
print(OrderedDict(a=1) == {'a': 1}, {'a': 1} == OrderedDict(a=1))
print(str(OrderedDict()), OrderedDict({'a': 1}))
print(sorted(({1: 2} | [(3, 4)]).items()))
print(type(frozenset({1, 2}) & {2}) is set, [] in frozenset())
d = {}
d[0] = 'a'
d[5] = 'b'
print(d.popitem())  # the lowest table slot, not the newest entry
print(repr(deque((), 2)), list(deque((1, 2), 2, 1)))


def message(f):
    try:
        f()
    except Exception as e:
        print(repr(e))


message(lambda: [].pop())
message(lambda: [1].remove(2))
message(lambda: [1].index(2))
message(lambda: {}.popitem())
message(lambda: set().pop())
message(lambda: deque((1,), 1, 1).append(2))
message(lambda: deque((), 1).pop())
message(lambda: range(1, 2, 0))
message(lambda: slice(None, None, 0).indices(1))
message(lambda: [3, 1, 2].sort(None))
message(lambda: namedtuple('P', 'x y')(1))
message(lambda: {}.update([(1,)]))
message(lambda: (1, 2, 3)[::2])


def set_every_second(l):
    l[::2] = [0, 0]


message(lambda: set_every_second([1, 2, 3]))
message(lambda: set().union([], []))
message(lambda: [1, 2] + (3,))
message(lambda: hash([]))

# Recursion driven by data is bounded by the machine-stack check.
a = [0]
a.append(a)
b = [0]
b.append(b)
message(lambda: a == b)
message(lambda: repr(a))
t = ()
for i in range(5000):  # deep enough for the stack check, small enough for the heap
    t = (t,)
message(lambda: hash(t))

# A key function that changes the list being sorted.
l = [3, 1, 2]


def key(x):
    l.append(x)
    return x


message(lambda: l.sort(key=key))
print(l)

# Sizes beyond the address space, and counts beyond the small-int range.
message(lambda: (0,) * (2**30 - 1))
message(lambda: [0] * (2**30 - 1))
message(lambda: [0, 0] * (2**30 - 1))
message(lambda: deque((), 2**30))
print(list(enumerate('ab', 2**30 - 1)))


# A key whose __eq__ adds to the dict being searched.
class K:
    def __init__(self, v):
        self.v = v

    def __hash__(self):
        return 7

    def __eq__(self, other):
        if isinstance(other, K) and len(d) < 8:
            d[len(d) + 100] = 0
        return isinstance(other, K) and self.v == other.v


d = {}
d[K(1)] = 'a'
d[K(2)] = 'b'
d[K(1)] = 'c'
print(d[K(1)], d[K(2)], sum(1 for k in d if isinstance(k, K)), len(d) <= 10)
