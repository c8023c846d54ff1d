# Argument binding: defaults, keyword-only, *args, **kwargs, and their errors.
def f(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, sorted(kw.items())

print(f(1, c=3))
print(f(1, 5, 6, 7, c=3, e=5, d=0))
print(f(*[1, 2, 3], **{"c": 9, "z": 1}))

def g(x, y):
    return x - y

print(g(y=1, x=5), g(*(4, 2)), g(**{"x": 3, "y": 1}))
for call in (lambda: g(1), lambda: g(1, 2, 3), lambda: g(1, x=2), lambda: g(z=1, x=1, y=2),
             lambda: f(1), lambda: f()):
    try:
        call()
    except TypeError as e:
        print("TypeError", e)

def defaults(items=[]):
    items.append(1)
    return len(items)
print(defaults(), defaults())

def closure_counter():
    count = [0]
    def bump():
        count[0] += 1
        return count[0]
    return bump
b = closure_counter()
print(b(), b(), b())

def recursive(n):
    return 1 if n <= 1 else n * recursive(n - 1)
print(recursive(10))

def gen_default(n, *, step=1):
    return list(range(0, n, step))
print(gen_default(5), gen_default(5, step=2))
