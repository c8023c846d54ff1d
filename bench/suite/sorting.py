# Sorting and slicing: sort ints, strings and tuples, with keys and reversed; slice lists.
def run(n, seed):
    data = [(i * 7919 + seed) % 10007 for i in range(n)]
    a = sorted(data)
    b = sorted(data, reverse=True)
    words = [str(x) for x in data[:n // 2]]
    words.sort()
    pairs = [(x % 10, x) for x in data[:n // 2]]
    pairs.sort(key=lambda p: p[1] % 97)
    part = a[10:n - 10] + b[n // 3:]
    part.sort()
    return a[n // 2] + b[3] + len(words[0]) + pairs[0][1] + part[-1] + sum(data[5:50])

total = 0
for s in range(150):
    total += run(2000, s)
print(total)
