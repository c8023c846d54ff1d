# Float arithmetic and the math module: Simpson integration, repeated rotation, a damped
# spring and a Mandelbrot area estimate. Results are printed coarsely enough that single and
# double precision agree.
import math


def simpson(f, a, b, n):
    h = (b - a) / n
    total = f(a) + f(b)
    for i in range(1, n):
        total += (4 if i % 2 else 2) * f(a + i * h)
    return total * h / 3


def rotate(steps):
    x, y = 1.0, 0.0
    angle = 2 * math.pi / steps
    c, s = math.cos(angle), math.sin(angle)
    for _ in range(steps):
        x, y = x * c - y * s, x * s + y * c
    return math.atan2(y, x), math.sqrt(x * x + y * y)


def spring(steps, dt):
    x, v = 1.0, 0.0
    peak = 0.0
    for _ in range(steps):
        a = -4.0 * x - 0.5 * v
        v += a * dt
        x += v * dt
        e = 0.5 * v * v + 2.0 * x * x
        if e > peak:
            peak = e
    return math.log(peak), math.exp(-abs(x))


def mandel(n, limit):
    inside = 0
    for j in range(n):
        ci = -1.2 + 2.4 * j / n
        for i in range(n):
            cr = -2.0 + 2.6 * i / n
            zr = zi = 0.0
            k = 0
            while k < limit and zr * zr + zi * zi < 4.0:
                zr, zi = zr * zr - zi * zi + cr, 2.0 * zr * zi + ci
                k += 1
            if k == limit:
                inside += 1
    return inside * (2.6 * 2.4) / (n * n)


print('%.2f' % simpson(math.sin, 0.0, math.pi, 200000))
print('%.2f %.2f' % rotate(300000))
print('%.2f %.2f' % spring(200000, 0.0002))
print('%.1f' % mandel(120, 100))
