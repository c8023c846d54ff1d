# sets and frozensets (printed sorted where they hold several elements)
s = {1, 2}
t = {2, 3}
print(sorted(s | t), sorted(s & t), sorted(s - t), sorted(s ^ t))
print(sorted(s.union(range(5))), sorted(s.intersection([2, 9])), sorted(s.difference([1], (2,))))
print(sorted(s.symmetric_difference([2, 2, 5])), sorted(s.difference()))
f = frozenset({1, 2})
print(type(f | {3}) is frozenset, type(f - {1}) is frozenset, sorted(f | {3}))
print({1} == frozenset({1}), frozenset({1}) == {1}, {1} == [1], {1, 2} == {2, 1}, {1} != {2})
print({1} < {1, 2}, {1} < {1}, {1} <= {1}, {1, 2} > frozenset({2}), {1} >= {1, 2})
print(s.issubset(range(3)), {7}.issubset(range(3)), s.issuperset([2]), s.isdisjoint([3]),
      s.isdisjoint([3, 2]), 2 in s, s.__contains__(1))
u = set()
u.update([1], (2,), {3})
print(sorted(u))
u.difference_update([1], [2])
print(u)
u = {1, 2, 3}
u.intersection_update([3, 2, 9])
print(sorted(u))
u.symmetric_difference_update({2, 4})
print(sorted(u))
u &= u
print(sorted(u))
u -= u
print(u)
u = {1, 2}
u ^= u
print(u)
u = {1, 2}
u.add(3)
u.discard(9)
u.remove(1)
print(sorted(u), u.pop() in (2, 3), len(u))
u.clear()
print(u, set(), frozenset(), {5}, frozenset({5}), set(range(2)) == {0, 1})
print(hash(frozenset([1, 2, 'x'])) == hash(frozenset(['x', 2, 1, 9]) - {9}))
print(frozenset({1}) in {frozenset({1}): 'k'}, frozenset([frozenset([1])]) == {frozenset({1})})
for bad in [lambda: set().pop(), lambda: set().remove(4)]:
    try:
        bad()
    except KeyError:
        print('KeyError')
for bad in [lambda: {[]}, lambda: hash(set()), lambda: {1} | [2]]:
    try:
        bad()
    except TypeError:
        print('TypeError')
