# big integers: results follow Python's rules and come back as small ints when they fit
def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


x = 2 ** 100
print(x, -x, x + 1, x - 1, x * x, x // 3, x % 7, x / 2 ** 99)
print(2 ** 30, 2 ** 30 - 1, -2 ** 30, (2 ** 31) // (2 ** 16), -(-2 ** 30), 2 ** 30 - 2 ** 30)
print(-7 // 2, -7 % 2, 7 // -2, 7 % -2)
b = 7 * 2 ** 40 + 1
print(-b // 2, -b % 2, b // -2, b % -2, divmod(-b, 2 ** 20), divmod(b, -2 ** 50))
print((-2 ** 100 - 1) >> 1, -1 >> 100, -5 >> 2 ** 70, 5 >> 2 ** 70, 1 << 70, -3 << 40)
print((-2 ** 70) & 0xff, (-2 ** 70) | 1, ~(2 ** 70), (-2 ** 70) ^ -1, 2 ** 70 & (2 ** 70 - 1))
print(True + 2 ** 40, 2 ** 40 * False, abs(-2 ** 80), +(2 ** 80), 3 * 2 ** 70)
print(2 ** 100 == 2 ** 100, 2 ** 100 < 2 ** 101, 2 ** 64 > -2 ** 64, 2 ** 64 != 2 ** 64 + 1)
print(2 ** 64 == 2.0 ** 64, 2 ** 64 < 2.0 ** 65, 2 ** 64 == 'x', 2 ** 64 == None)
print((2 ** 100).bit_length(), (-2 ** 30).bit_length(), (0).bit_length(), (255).bit_length())
print(int(' 42 '), int('0x10', 0), int('1_000_000_000_000'), int('-ff', 16), int(b'12'))
print(int(-2.5), int(2.0 ** 80), int(True), int(2 ** 70), int('123456789012345678901234567890'))
print(12345678901234567890123 % 1000, pow(3, 100), 3 ** 100 // 3 ** 98, 10 ** 30 // 10 ** 29)
print(hash(2 ** 40) == hash(2.0 ** 40), 2.0 ** 40 in {2 ** 40}, {2 ** 70: 'a'}[2 ** 70])
print(2 * 'ab', 2 ** 1 * [0], (1,) * 3)
check(lambda: 2 ** 100 // 0)
check(lambda: 2 ** 100 % 0)
check(lambda: 2 ** 100 / 0)
check(lambda: 1 << -1)
check(lambda: 2 ** 100 >> -1)
check(lambda: int('0x10'))
check(lambda: int(float('inf')))
check(lambda: int(float('nan')))
check(lambda: int(None))
# ids of non-pointer words are unsigned, so they never collide or go negative
print(id(1 << 29) != id(-(1 << 29)), id(-1) > 0, id(-2.5) > 0, id(True) != id(1))
