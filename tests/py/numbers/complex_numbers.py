# complex numbers: pairs of single-precision floats
def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


print(1j, 2j * 1j, 1 + 2j, complex('1+2j'), complex(1, 2j), complex(), complex(' 2j '), complex(3))
print((1 + 2j) * (3 + 4j), (1 + 2j) / 2j, (1 + 2j) - 1, 1j ** 0, abs(3 + 4j), -(1 - 2j))
print((1 + 2j).real, (1 + 2j).imag, 1 + 0j == 1, hash(2 + 0j) == hash(2), bool(0j), 2 * (1 + 1j))
print(complex(1, float('inf')), complex(0, -1.5), complex('-1.5j'), (1 - 0.5j), 1.5 + 1j)
check(lambda: complex(b'1'))
check(lambda: complex('1', '2'))
check(lambda: 0j ** 1j)
check(lambda: 1j // 1)
check(lambda: 1 / 0j)
check(lambda: 1j < 2j)
