# Big integers: factorials, powers, multiplication, division and conversion to text.
def fact(n):
    r = 1
    for i in range(2, n + 1):
        r *= i
    return r

total = 0
for k in range(100):
    f = fact(600 + k)
    total += len(str(f)) + f % 1000003
    p = pow(3, 500 + k) % (10 ** 40 + 7)
    total += p % 997
    x = (1 << 700) + k
    y = x * x - (x // 3)
    total += (y >> 650) % 65521
    a, b = 0, 1
    for i in range(2000):
        a, b = b, a + b
    total += a % 1000
print(total)
