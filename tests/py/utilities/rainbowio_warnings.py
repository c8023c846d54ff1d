# rainbowio.colorwheel and the warnings module
import rainbowio
import warnings


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


for pos in [0, 1, 42.5, 84, 84.9, 85, 127, 169.99, 170, 200, 255, 255.9, 256, 256 + 85, 1000,
            -1, -86, -256, -0.0001, True, 1e30, float('inf'), float('nan')]:
    print(pos, '%06x' % rainbowio.colorwheel(pos))
check(lambda: rainbowio.colorwheel('x'))
check(lambda: rainbowio.colorwheel(None))


class MyWarning(Warning):
    pass


warnings.warn('x')
warnings.warn('again')
warnings.warn('x')
warnings.warn('custom', MyWarning)
warnings.warn(category=FutureWarning, message='kw')
check(lambda: warnings.warn('x', ValueError))
check(lambda: warnings.warn('x', 5))
check(lambda: warnings.warn('x', Warning()))
check(lambda: warnings.warn(5))
check(lambda: warnings.simplefilter('default'))
check(lambda: warnings.simplefilter('module'))
check(lambda: warnings.simplefilter(1))
warnings.simplefilter('ignore')
warnings.warn('not shown')
warnings.simplefilter('error')
for cat in [Warning, MyWarning]:
    try:
        warnings.warn('raised', cat)
    except Warning as e:
        print('caught', type(e).__name__, e.args)
warnings.simplefilter('always')
warnings.warn('shown')
warnings.warn('shown')
