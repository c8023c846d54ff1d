# The time module: conversions of given seconds and dates, the clocks, sleep, and the absent RTC.
import time


def err(f):
    try:
        print('no error', f())
    except Exception as e:
        print(type(e).__name__, e)


# localtime of given seconds: 2000-01-01 is the first accepted second. (A float word keeps about
# 22 bits of mantissa: at this size it is a few minutes off the integer written.)
for secs in (946684800, 946684800.0, 1e9, 951782400, 1709210096, 2147483647, 2147483648, 4102444799):
    print(secs, time.localtime(secs))
t = time.localtime(1709210096)
print(t.tm_year, t.tm_yday, t.tm_isdst, t[1], len(t), type(t).__name__)
for secs in (946684799, 0, -1, -1.5, 4102444800, 2 ** 40, float('nan'), float('inf'), 9e9):
    err(lambda: time.localtime(secs))
err(lambda: time.localtime('x'))
err(lambda: time.localtime())
err(lambda: time.localtime(None))
err(lambda: time.time())

# mktime: normalises out-of-range fields; the week day, year day and dst are ignored.
for t in ((2000, 1, 1, 0, 0, 0, 0, 0, 0), (2024, 13, 1, 0, 0, 0, 0, 0, 0),
          (2025, 1, 1, 0, 0, 0, 5, 99, 1), (2024, 3, 0, 0, 0, 0, 0, 0, 0),
          (2024, 2, 29, 0, 0, 0, 0, 0, 0), (2000, 1, 1, 0, 0, -1, 0, 0, 0),
          (2000, 0, 1, 0, 0, 0, 0, 0, 0), (2001, 1, -365, 24, 60, 60, 0, 0, 0),
          (2038, 1, 19, 3, 14, 8, 0, 0, 0), (2099, 12, 31, 23, 59, 59, 0, 0, 0)):
    print(t[:6], time.mktime(t))
print(time.mktime(time.localtime(1234567890)), time.mktime(time.struct_time((2024, 13, 1, 0, 0, 0,
                                                                             0, 0, 0))))
# Dates that would wrap or leave the calendar after normalisation are refused.
for t in ((1999, 1, 1, 0, 0, 0, 0, 0, 0), (2107, 1, 1, 0, 0, 0, 0, 0, 0),
          (2100, 1, 1, 0, 0, 0, 0, 0, 0), (2099, 12, 31, 23, 59, 60, 0, 0, 0),
          (2000, 1, 2 ** 30, 0, 0, 0, 0, 0, 0), (2000, 2 ** 30, 1, 0, 0, 0, 0, 0, 0)):
    err(lambda: time.mktime(t))
err(lambda: time.mktime((2000, 1, 1)))
err(lambda: time.mktime([2000, 1, 1, 0, 0, 0, 0, 0, 0]))
err(lambda: time.mktime((2000, 1, 1, 0, 0, 0, 0, 0, 0, 0)))
err(lambda: time.mktime((2000, '1', 1, 0, 0, 0, 0, 0, 0)))

# struct_time: one sequence of nine items.
s = time.struct_time((2024, 1, 2, 3, 4, 5, 1, 2, -1))
print(s, s.tm_mday, s == (2024, 1, 2, 3, 4, 5, 1, 2, -1))
print(time.struct_time([1, 2, 3, 4, 5, 6, 7, 8, 9]).tm_isdst)
err(lambda: time.struct_time((1, 2, 3)))
err(lambda: time.struct_time(1, 2, 3, 4, 5, 6, 7, 8, 9))
err(lambda: time.struct_time())

# The clocks advance; sleep waits about as long as asked.
a = time.monotonic_ns()
m = time.monotonic()
time.sleep(0.05)
b = time.monotonic_ns()
print(type(a).__name__, type(m).__name__, 45_000_000 <= b - a < 1_000_000_000)
time.sleep(0)
time.sleep(0.0004)
time.sleep(False)
for bad in (-1, -0.001, float('nan'), float('inf'), 1e10, 'x'):
    err(lambda: time.sleep(bad))
