# Generators: yield, generator expressions, yield from, send.
def count(n):
    i = 0
    while i < n:
        yield i
        i += 1

def evens(n):
    yield from (x for x in count(n) if x % 2 == 0)

def acc():
    total = 0
    while True:
        v = yield total
        total += v

total = 0
for r in range(300):
    total += sum(evens(6000))
    total += sum(x * x for x in range(3000))
    g = acc()
    next(g)
    for i in range(2000):
        total += g.send(i) & 1
print(total)
