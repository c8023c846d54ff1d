# Dict and set work: sequential and scattered int keys, string keys, misses, set algebra.
def ints(n):
    d = {}
    for i in range(n):
        d[i] = i * 3
    hits = 0
    for i in range(2 * n):
        if i in d:
            hits += 1
    for i in range(0, n, 3):
        del d[i]
    for i in range(n):
        hits += d.get(i, 0) & 1
    return hits + len(d)

def strings(n):
    keys = ["k%d" % i for i in range(n)]
    d = dict.fromkeys(keys, 0)
    for r in range(4):
        for k in keys:
            d[k] += r
    return sum(d.values())

def sets(n):
    a = set(range(0, n, 2))
    b = set(range(0, n, 3))
    total = len(a | b) + len(a & b) + len(a - b) + len(a ^ b)
    s = set()
    for i in range(n):
        s.add((i * 7919) % 1543)
    for i in range(n):
        if i in s:
            total += 1
        s.discard(i * 2)
    return total + len(s)

total = 0
for r in range(50):
    total += ints(1500) + strings(800) + sets(2500)
print(total)
