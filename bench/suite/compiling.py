# Compiling: compile small modules of functions, classes and loops, and run them.
src = """
def f(a, b=2, *args, **kw):
    total = 0
    for i in range(a):
        if i % 3 == 0:
            total += i * b
        elif i % 3 == 1:
            total -= len(args)
        else:
            total ^= i
    return total

class C:
    x = [i * i for i in range(10)]
    def m(self, k):
        try:
            return self.x[k]
        except IndexError:
            return -1

r = f(20) + C().m(3) + C().m(50)
"""
total = 0
for n in range(1500):
    code = compile(src, "m%d" % n, "exec")
    g = {}
    exec(code, g)
    total += g["r"]
print(total)
