#!/usr/bin/env python3
"""Writes the expected results of random big-integer expressions, computed by this Python, for
the differential test of the mpz library (tests/data/mpz_cases.txt).

Each line is `op operand... = result...` with integers in decimal. Run it again only to change
the cases; the output is deterministic (fixed seed).
"""

import os
import random
import sys

rng = random.Random(20240521)


def rand_int(max_bits=1000):
    """A random integer, log-uniform in size, with a bias toward digit-boundary shapes."""
    bits = int(2 ** rng.uniform(0, 10)) if max_bits >= 1000 else rng.randint(0, max_bits)
    bits = min(bits, max_bits)
    shape = rng.random()
    if shape < 0.1:
        v = (1 << bits) - 1  # all ones
    elif shape < 0.2:
        v = 1 << bits
    elif shape < 0.25:
        v = (1 << bits) + rng.choice([-1, 1, 0xffff, 0x10000])
    elif shape < 0.3:
        v = rng.choice([0, 1, 2, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff])
    else:
        v = rng.getrandbits(bits) if bits else 0
    v = max(v, 0)
    return -v if rng.random() < 0.45 else v


def float32_bits(v):
    """v rounded to the nearest single-precision float (ties to even), as its bits."""
    sign = 0x80000000 if v < 0 else 0
    m = abs(v)
    if m == 0:
        return 0
    n = m.bit_length()
    if n <= 24:
        mant, top = m << (24 - n), n - 1
    else:
        shift = n - 24
        mant = m >> shift
        rest = m - (mant << shift)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and (mant & 1)):
            mant += 1
            if mant == 1 << 24:
                mant >>= 1
                n += 1
        top = n - 1
    if top > 127:
        return sign | 0x7F800000
    return sign | ((top + 127) << 23) | (mant & 0x7FFFFF)


DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def to_base(v, base):
    if v == 0:
        return "0"
    s = []
    m = abs(v)
    while m:
        m, d = divmod(m, base)
        s.append(DIGITS[d])
    return ("-" if v < 0 else "") + "".join(reversed(s))


def main(out_path):
    lines = []

    def emit(op, args, results):
        lines.append(" ".join([op] + [str(a) for a in args] + ["="] + [str(r) for r in results]))

    for _ in range(600):
        a, b = rand_int(), rand_int()
        emit("add", [a, b], [a + b])
        emit("sub", [a, b], [a - b])
        emit("mul", [a, b], [a * b])
    for _ in range(300):
        a, b = rand_int(), rand_int()
        emit("and", [a, b], [a & b])
        emit("or", [a, b], [a | b])
        emit("xor", [a, b], [a ^ b])
        emit("cmp", [a, b], [(a > b) - (a < b)])
        emit("invert", [a], [~a])
    for _ in range(900):
        a = rand_int()
        b = rand_int()
        if rng.random() < 0.3:
            b = rand_int(rng.choice([16, 32, 48]))  # short divisors take other paths
        if rng.random() < 0.1:
            a = b * rand_int(200) + rng.choice([0, 1, -1])  # exact and near-exact quotients
        if b == 0:
            b = 7
        q, r = divmod(a, b)
        emit("floordiv", [a, b], [q])
        emit("mod", [a, b], [r])
        emit("divmod", [a, b], [q, r])
    for _ in range(300):
        a = rand_int()
        n = rng.randint(0, 300)
        emit("lshift", [a, n], [a << n])
        n = rng.randint(0, 1200)
        emit("rshift", [a, n], [a >> n])
    for _ in range(250):
        a = rand_int(rng.choice([8, 40, 200]))
        e = rng.randint(0, 2000 // max(1, abs(a).bit_length()))
        emit("pow", [a, e], [a ** e])
    for _ in range(200):
        a, e, m = rand_int(), abs(rand_int(300)), rand_int(400)
        if m == 0:
            m = -13
        emit("powmod", [a, e, m], [pow(a, e, m)])
    for _ in range(300):
        a = rand_int()
        emit("float", [a], ["0x%08x" % float32_bits(a)])
    for _ in range(200):
        a = rand_int(200)
        n = max(1, (abs(a).bit_length() + 8) // 8 + rng.choice([-1, 0, 0, 1, 3]))
        for big, signed in ((0, 0), (1, 0), (0, 1), (1, 1)):
            try:
                data = a.to_bytes(n, "big" if big else "little", signed=bool(signed))
                emit("tobytes", [a, n, big, signed], [1, data.hex()])
            except OverflowError:
                emit("tobytes", [a, n, big, signed], [0, "-"])
    for _ in range(200):
        a = rand_int()
        base = rng.choice([2, 3, 7, 8, 10, 10, 16, 16, 32, 36])
        emit("str", [a, base], [to_base(a, base)])
    # Every base at the edges of the conversion's chunks (the largest power of the base below
    # 2**32): just under and at its powers, inner chunks all zero, odd 16-bit digit counts.
    for base in range(2, 37):
        chunk = base
        while chunk * base < 2 ** 32:
            chunk *= base
        for v in (chunk - 1, chunk, chunk ** 3 - 1, -chunk ** 3, chunk ** 5 + 1,
                  -(chunk ** 4 + chunk - 1), 2 ** 48 + 1, rng.getrandbits(1500)):
            emit("str", [v, base], [to_base(v, base)])

    with open(out_path, "w") as f:
        f.write("# Generated by tests/unit/py_num/gen_mpz_cases.py; expected results from "
                "Python %d.%d.\n" % sys.version_info[:2])
        f.write("\n".join(lines))
        f.write("\n")
    print("%d cases -> %s" % (len(lines), out_path))


if __name__ == "__main__":
    default = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                           "mpz_cases.txt")
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(default))
