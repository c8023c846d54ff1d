# The math module in single precision: results, the three domain checks, conversions.
import math


def show(name, *args):
    try:
        print(name, args, '->', getattr(math, name)(*args))
    except Exception as e:
        print(name, args, type(e).__name__, e)


print(math.e, math.pi, type(math.pi))
for f, args in (
    ('sqrt', (4,)), ('sqrt', (2.0,)), ('sqrt', (-0.0,)), ('sqrt', (-1,)),
    ('sqrt', (float('inf'),)),
    ('log', (1,)), ('log', (8, 2)), ('log', (100, 10)), ('log', (0,)),
    ('log', (-1,)), ('log', (8, 1)), ('log', (8, 0)), ('log', (8, -2)),
    ('log', (float('inf'),)),
    ('exp', (0,)), ('exp', (1000,)), ('exp', (-1000,)),
    ('pow', (2, 10)), ('pow', (2, 0.5)), ('pow', (-8, 1 / 3)),
    ('cos', (0,)), ('sin', (0,)), ('tan', (0,)), ('atan', (1,)),
    ('acos', (2,)), ('asin', (-2,)), ('atan2', (1, -1)), ('atan2', (0.0, -0.0)),
    ('floor', (-0.5,)), ('floor', (2.5,)), ('ceil', (-0.5,)), ('ceil', (True,)),
    ('trunc', (-2.7,)), ('floor', (1e10,)),
    ('ceil', (float('inf'),)), ('floor', (float('-inf'),)), ('trunc', (float('nan'),)),
    ('copysign', (1, -0.0)), ('copysign', (-3, 0.0)), ('copysign', (float('nan'), -1)),
    ('fabs', (-0.0,)), ('fabs', (-5,)),
    ('fmod', (7, 3)), ('fmod', (-7, 3)), ('fmod', (1, 0)),
    ('frexp', (8.0,)), ('frexp', (0.0,)), ('frexp', (-0.75,)),
    ('ldexp', (1, 3.9)), ('ldexp', (1, -3.9)), ('ldexp', (0.75, 2)),
    ('ldexp', (1, 1e30)), ('ldexp', (1, -1e30)), ('ldexp', (0.0, 1e30)),
    ('ldexp', (1, float('inf'))), ('ldexp', (1, float('nan'))),
    ('modf', (-2.5,)), ('modf', (3,)),
    ('isfinite', (float('nan'),)), ('isfinite', (1e30,)), ('isfinite', (float('inf'),)),
    ('isinf', (float('-inf'),)), ('isinf', (3,)),
    ('isnan', (float('nan'),)), ('isnan', (float('inf'),)),
    ('degrees', (math.pi,)), ('radians', (180,)),
):
    show(f, *args)

# Conversions: int, bool and float are accepted; anything else is a TypeError.
for bad in ('1', None, [1], 1j):
    show('sqrt', bad)
# Big integers become floats; big floats become heap integers.
print(math.sqrt(2 ** 64), math.floor(2.0 ** 40), type(math.floor(2.0 ** 40)))
# Positional arguments only, with exactly the count shown.
for call in (lambda: math.sqrt(), lambda: math.sqrt(1, 2), lambda: math.log(1, 2, 3),
             lambda: math.pow(2), lambda: math.sqrt(x=1)):
    try:
        call()
    except TypeError as e:
        print('TypeError', e)
