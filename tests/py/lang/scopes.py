# Scoping: globals, nonlocal, closures over loop variables, comprehension and class scopes.
x = "global"
def read():
    return x
def shadow():
    x = "local"
    return x
print(read(), shadow(), x)
def unbound():
    try:
        print(y)
    except NameError as e:
        print("NameError", e)
    y = 1
unbound()
def make():
    fs = []
    for i in range(3):
        fs.append(lambda i=i: i)
    late = [lambda: i for i in range(3)]
    return [f() for f in fs], [f() for f in late]
print(make())
class K:
    v = 10
    w = [2 * q for q in range(1)]
    def m(self):
        return self.v
print(K.w, K().m())
def nested():
    a = 1
    def mid():
        def inner():
            return a + 1
        return inner()
    return mid()
print(nested())
total = 0
def add(n):
    global total
    total += n
for n in range(5):
    add(n)
print(total)
print([n for n in range(3)], n)
