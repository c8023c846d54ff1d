# Integer loops: a sieve of Eratosthenes and a nested arithmetic loop.
def sieve(n):
    flags = [True] * (n + 1)
    count = 0
    i = 2
    while i <= n:
        if flags[i]:
            count += 1
            j = i * i
            while j <= n:
                flags[j] = False
                j += i
        i += 1
    return count

def arith(n):
    total = 0
    for i in range(n):
        total = (total + i * 7) % 1000003
    return total

print(sieve(10000), arith(1500000))
