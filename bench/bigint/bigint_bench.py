#!/usr/bin/env python3
"""CPython's side of the big-integer benchmark: the same work as bigint_bench.cpp, printing
`name microseconds-per-run` lines."""

import sys
import time


def fact1000():
    f = 1
    for i in range(2, 1001):
        f *= i
    return str(f)


def pow2_10000():
    return str(2 ** 10000)


def fib20000():
    a, b = 0, 1
    for _ in range(20000):
        a, b = b, a + b
    return str(a)


M = (1 << 1024) - 105  # an odd 1024-bit modulus
E = (1 << 1023) + 12345
B = 0x1234567890ABCDEF


def powmod1024():
    return str(pow(B, E, M))


X = 7 ** 4000
Y = 3 ** 2000 + 1


def divmod_4000():
    q, r = divmod(X, Y)
    return str(q % 1000003) + " " + str(r % 1000003)


WORK = [("fact1000", fact1000), ("pow2_10000", pow2_10000), ("fib20000", fib20000),
        ("powmod1024", powmod1024), ("divmod", divmod_4000)]


def main():
    if hasattr(sys, "set_int_max_str_digits"):
        sys.set_int_max_str_digits(0)
    for name, fn in WORK:
        fn()
        runs = 0
        start = time.perf_counter()
        while True:
            fn()
            runs += 1
            elapsed = time.perf_counter() - start
            if elapsed > 0.3:
                break
        print("%s %.1f" % (name, elapsed / runs * 1e6))
        if "--check" in sys.argv:
            s = fn()
            print("check %s %d %d" % (name, len(s), sum(int(c) for c in s if c.isdigit())))


if __name__ == "__main__":
    main()
