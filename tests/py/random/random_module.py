# The random module: the generator's exact sequence for a seed, the range draws and their errors.
import random


def err(f):
    try:
        print('no error', f())
    except Exception as e:
        print(type(e).__name__, e.args)


random.seed(1)
first = [random.getrandbits(32) for _ in range(6)]
print(first)
random.seed(1)
print([random.getrandbits(32) for _ in range(6)] == first)
# A seed is any integer taken modulo 2**32.
random.seed(1 + 2 ** 32)
print(random.getrandbits(32) == first[0])
random.seed(-1)
a = random.getrandbits(32)
random.seed(2 ** 32 - 1)
print(a == random.getrandbits(32))

# Seeding with the "unseeded" marker makes the next draw seed itself from the clock: it is not
# the draw that a pad of 0xEDA4BABA would give.
random.seed(0xEDA4BABA)
print(random.getrandbits(32) != 3210414086)
random.seed(0xEDA4BABA - 2 ** 32)
print(random.getrandbits(32) != 3210414086)

# getrandbits: 0 draws nothing; k bits keep the low k bits of one draw.
random.seed(1)
print(random.getrandbits(0), random.getrandbits(0), random.getrandbits(32) == first[0])
random.seed(1)
print([random.getrandbits(k) for k in (1, 8, 16, 31, 32, 5)])
err(lambda: random.getrandbits(33))
err(lambda: random.getrandbits(-1))

# random(): the same three values again after the same seed; in [0, 1), made of the low 23 bits
# of one draw (the float word keeps 30 of its 32 bits, so compare within its precision).
random.seed(1)
r = [random.random() for _ in range(3)]
random.seed(1)
print(r == [random.random() for _ in range(3)], r)
ok = True
for s in range(300):
    random.seed(s)
    x = random.random()
    random.seed(s)
    bits = random.getrandbits(23)
    ok = ok and 0.0 <= x < 1.0 and abs(x - bits / 8388608) <= 2 ** -21
print(ok)
random.seed(0x3F800000 - 1)
print(all(random.random() < 1.0 for _ in range(5000)))

# Range draws after a fixed seed, and the values each can reach.
random.seed(42)
print([random.randrange(10) for _ in range(10)])
print([random.randrange(-5, 5) for _ in range(10)])
print([random.randint(1, 6) for _ in range(10)])
print(sorted(set(random.randrange(10, 0, -3) for _ in range(200))))
print(sorted(set(random.randrange(1, 10, 4) for _ in range(200))))
print(set(random.randint(3, 3) for _ in range(20)))
print(sorted(set(random.choice('ab') for _ in range(50))), random.choice((7,)))
print(random.choice([10, 20, 30]) in (10, 20, 30), random.choice(range(5, 8)) in (5, 6, 7))
# Spans that do not fit 32-bit signed arithmetic.
big = [random.randint(0, 2 ** 31 - 1) for _ in range(200)]
print(all(0 <= v < 2 ** 31 for v in big), max(big) > 2 ** 30)
wide = [random.randint(-2 ** 31 + 1, 2 ** 31 - 1) for _ in range(200)]
print(all(-2 ** 31 < v < 2 ** 31 for v in wide), min(wide) < -2 ** 29, max(wide) > 2 ** 29)
print(all(random.randrange(2 ** 31 - 2, 2 ** 31 - 1) == 2 ** 31 - 2 for _ in range(5)))
u = [random.uniform(2, 4) for _ in range(200)]
print(all(2 <= v <= 4 for v in u), random.uniform(5, 5))

err(lambda: random.randrange(5, 5))
err(lambda: random.randrange(0))
err(lambda: random.randrange(0, 10, 0))
err(lambda: random.randrange(0, 10, -1))
err(lambda: random.randrange(10, 0, 1))
err(lambda: random.randint(3, 2))
err(lambda: random.choice([]))
err(lambda: random.choice(5))
err(lambda: random.randrange(2 ** 40))
err(lambda: random.randrange(1.5))
