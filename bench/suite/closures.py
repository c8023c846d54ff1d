# Closures and higher-order functions: counters and composed adders.
def make_counter():
    count = 0
    def inc(step):
        nonlocal count
        count += step
        return count
    return inc

def compose(f, g):
    return lambda x: f(g(x))

total = 0
for k in range(1000):
    c = make_counter()
    add = compose(c, lambda x: x + 1)
    for i in range(500):
        total += add(i) & 0xFF
print(total)
