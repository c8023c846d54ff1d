# list methods, operators, slicing and sorting

a = [1, 2]
a.append(3)
a.insert(1, 9)
a.insert(-100, 0)
a.insert(100, 8)
print(a)
print(a.pop(), a.pop(0), a.pop(-2), a)
a.extend(a)
print(a)
a += a[:2]
print(a, len(a), bool(a), bool([]))
print(a.count(1), a.index(9), a.index(1, 1), a.index(9, -4, -1))
a.remove(1)
a.reverse()
print(a)
b = a.copy()
b.clear()
print(a, b)
print([1, 2] + [3], [1, 2] * 2, 2 * [0], [1] * -1, [1, 2] * True)
print([1, 2] < [1, 3], [1] < [1, 0], [2] > [1, 9], [] >= [], [1] == [1], [1] != [1])
print([[], (1,), 'a'])

l = list(range(10))
for s in [slice(None), slice(2, None), slice(-3, None), slice(None, -3), slice(3, 7),
          slice(7, 3), slice(-100, 100), slice(100, None), slice(None, None, 2),
          slice(1, None, 3), slice(None, None, -1), slice(None, None, -2), slice(8, 2, -2),
          slice(2, 8, -1), slice(-1, -11, -1), slice(-20, 20, -3), slice(None, -100, -1)]:
    print(s, l[s])
print(l[::2], l[-2], l[True])

l = [0, 1, 2, 3, 4]
del l[1:3]
print(l)
l[1:1] = ['a', 'b']
print(l)
l[-1:] = (7, 8, 9)
print(l)
l[2:4] = []
print(l)
l[:] = l
print(l)
l[1:2] = l
print(l)
del l[0]
print(l)

for bad in [lambda: [].pop(), lambda: [1].remove(2), lambda: [1][1], lambda: [1, 2] + (3,),
            lambda: [1].index(1, 1), lambda: [1][str(1)], lambda: hash([])]:
    try:
        bad()
    except (IndexError, ValueError, TypeError) as e:
        print(type(e) is IndexError, type(e) is ValueError, type(e) is TypeError)

t = [1, 2]
t += (3,)
print(t)

# appending while iterating visits the new items
l = [0, 1, 2]
for x in l:
    if x < 5:
        l.append(x + 3)
print(l)

# sort: stable, also reversed; keyword-only options
l = [3, 1, 2]
l.sort(reverse=True)
print(l)
pairs = [(1, 'a'), (0, 'b'), (1, 'c'), (0, 'd'), (2, 'e'), (1, 'f')]
l = pairs[:]
l.sort(key=lambda p: p[0])
print(l)
l = pairs[:]
l.sort(key=lambda p: p[0], reverse=True)
print(l)
l = list(range(20))
l.sort(key=lambda x: x % 3)
print(l)
try:
    l.sort(None)
except TypeError:
    print('TypeError')
words = ['bb', 'a', 'ccc', 'dd', 'e']
words.sort(key=len)
print(words)
# sort of long lists: stable with keys and reversed; a comparison that raises part-way through
# a merge leaves every element in the list
data = [(i * 7919) % 101 for i in range(300)]
pairs = [(x, i) for i, x in enumerate(data)]
print(sorted(pairs, key=lambda p: p[0]) == sorted(pairs),
      sorted(pairs, key=lambda p: p[0], reverse=True) == sorted(pairs, key=lambda p: (-p[0], p[1])),
      sorted(data, reverse=True) == sorted(data)[::-1])


class Fussy:
    calls = 0

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        Fussy.calls += 1
        if Fussy.calls == Fussy.limit:
            raise ValueError('no order')
        return self.v < other.v


for n, limit in ((40, 10), (300, 1300), (300, 1800), (700, 5000)):
    l = [Fussy((i * 37) % 211) for i in range(n)]
    Fussy.calls, Fussy.limit = 0, limit
    try:
        l.sort()
    except ValueError as e:
        print(n, e)
    print(n, len(l), sorted(f.v for f in l) == sorted((i * 37) % 211 for i in range(n)))
