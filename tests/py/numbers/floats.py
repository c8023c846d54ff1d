# floats are IEEE single precision, kept in the object word with 30 of their 32 bits
def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


print(1.0, 0.1, 1e15, 1e16, 1e-5, 0.0001, -0.0, 1 / 3, 2 / 3)
print(float('inf'), float('-inf'), float('nan'), -float('nan'), float('-inf') + float('inf'))
print(repr(2.5), str(-1.5), 1e38, 1e38 * 10, 1e-38, 123456789.0, 0.1 + 0.2)
print(-7.0 // 2, -7.0 % 2, 7.0 % -2, 0.0 % -1, divmod(-7.0, 2), 7 // 2.0, 7 % 2.5)
print(0.5 + 2, 2 * 0.25, 2 ** -1, 1 / 4, 10 / 4, 2 ** 100 / 2 ** 99)
print(0.0 ** float('-inf'), 2.0 ** 10, (-2.0) ** 3, 2.0 ** 0.5, type((-8.0) ** 0.5))
print(abs(-0.0), -0.0 == 0.0, float('nan') == float('nan'), 1.0 == 1, 1 == 1.0, 0.5 < 1)
print(hash(3.7), hash(-3.7), hash(2.0) == hash(2), 2.0 ** 31 in {2 ** 31}, {1.0: 'one'}[1])
print(float(), float(b' 12 '), float('1_000.5'), float('infinity'), float('-Inf'), float(3))
print(float(2 ** 70), float('1e-128'), float('1e39'), float(True))
print('%.2f' % 123.456, '%.1f' % 9.96, '%.6f' % 0.000123, '%.3f' % 0.0004, '%e' % 0)
print('%.3e' % 12345.678, '%g' % 123456789, '%g' % 100000.0, '%g' % 1000000.0)
print('%g' % 0.00001234, '%f' % 1e30, '%.0f' % 0.5, '%.0f' % 1.5, '%.0f' % 2.5)
print('%+.3g' % float('inf'), '%G' % float('nan'), '%08.3f' % -3.14159, '%.40f' % 1.5)
print('{:.3f}'.format(2.0 / 3), '{:e}'.format(1.5), '{:g}'.format(1e-10), '{:.1%}'.format(0.25))
print(round(2.5), round(3.5), round(-2.5), round(0.125, 2), round(5678.0, -3), round(5650.0, -2))
print(round(1.5, 40), round(1e30, -40), round(25, -1), round(35, -1), round(2 ** 70 + 1, -1))
check(lambda: 1 / 0.0)
check(lambda: 1.0 // 0)
check(lambda: 1.0 % 0)
check(lambda: divmod(1.0, 0))
check(lambda: 0.0 ** -1)
check(lambda: float('1.2.3'))
check(lambda: float(None))
check(lambda: 1.0 & 1)
