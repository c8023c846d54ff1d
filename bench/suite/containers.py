# Lists and dicts: building, sorting, counting with a dict, membership.
def run(n):
    data = [(i * 7919) % 1009 for i in range(n)]
    data.sort()
    counts = {}
    for x in data:
        counts[x % 97] = counts.get(x % 97, 0) + 1
    seen = set()
    hits = 0
    for x in data:
        if x in seen:
            hits += 1
        else:
            seen.add(x)
    keys = sorted(counts.keys(), key=lambda k: -counts[k])
    return hits + keys[0] + len(counts)

total = 0
for r in range(40):
    total += run(2000)
print(total)
