# Exceptions: raising and catching in loops, finally blocks, nested handlers.
class Miss(Exception):
    pass

def lookup(d, k):
    try:
        return d[k]
    except KeyError:
        raise Miss(k)

d = {i: i * 2 for i in range(50)}
caught = 0
total = 0
for i in range(100000):
    try:
        try:
            total += lookup(d, i % 100)
        finally:
            total += 1
    except Miss:
        caught += 1
print(caught, total)
