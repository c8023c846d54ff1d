# dicts, OrderedDict and views (plain dicts are printed sorted: their order is the table's)
from collections import OrderedDict


def show(d):
    print(sorted(d.items()))


d = {'a': 1, 'b': 2}
print(d['a'], d.get('b'), d.get('z'), d.get('z', 0), len(d), 'a' in d, 'z' in d, bool({}))
print(d.setdefault('c', 3), d.setdefault('a', 9), d.setdefault('n'))
show(d)
print(d.pop('n'), d.pop('zz', 'default'))
d['b'] = 20
del d['c']
show(d)
d.update([('x', 1), ['y', 2], 'zw'], q=5)
show(d)
d.update(d)
show(d)
e = d.copy()
e['new'] = 1
print(len(d), len(e))
d.clear()
print(d, len(d))

print({'a': 1, 'b': 2} == {'b': 2, 'a': 1}, {'a': 1} == {'a': 2}, {} == [], {1: 2} != {1: 2})
print(OrderedDict(a=1, b=2) == OrderedDict(b=2, a=1), OrderedDict(a=1) == OrderedDict(a=1))
d = {1: 2}
print(d | d == d, (d | d) is d, d | {3: 4} == {1: 2, 3: 4})
d |= {1: 5}
print(d)

od = OrderedDict()
od['z'] = 1
od['a'] = 2
od['m'] = 3
print(list(od), list(od.items()), od.popitem(), list(od))
od['k'] = 0
od.move_to_end('z')
print(list(od))
od.move_to_end('k', last=False)
print(list(od), list(OrderedDict({'q': 1, 'b': 2}).items()))
print(sorted(dict.fromkeys('ab', 0).items()), list(OrderedDict.fromkeys(range(3)).keys()))
print(sorted(dict.fromkeys(iter([5, 6]))))

d = {1: 'a'}
items, keys, values = d.items(), d.keys(), d.values()
d[2] = 'b'
print(sorted(items), sorted(keys), sorted(values), len(keys), 2 in keys, 'b' in values)
print((1, 'a') in items, str({}.keys()), str({}.values()), str({}.items()))
del d[1]
print(list(items), list(keys), list(values))
hash({}.values())
try:
    hash({}.keys())
except TypeError:
    print('TypeError')

for bad in [lambda: {}['k'], lambda: {}.pop(1), lambda: {}.popitem(), lambda: OrderedDict().move_to_end(1)]:
    try:
        bad()
    except KeyError:
        print('KeyError')
for bad in [lambda: {}.update([(1,)]), lambda: {}.update([(1, 2, 3)])]:
    try:
        bad()
    except ValueError:
        print('ValueError')
try:
    {[]: 1}
except TypeError:
    print('TypeError')
d = {}
try:
    d.update([(1, 2), 5])
except TypeError:
    print('TypeError')
print(d)
