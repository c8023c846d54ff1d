# Generator basics: nothing runs until the first next(); send() delivers a value to the
# suspended yield; a return ends the iteration and carries its value in StopIteration.


def counter(limit):
    print("start")
    n = 0
    while n < limit:
        received = yield n
        if received is not None:
            n = received
        else:
            n += 1
    return "limit %d" % limit


g = counter(5)
print("created")
print(next(g), next(g), g.send(3), next(g))
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.args, e.value)
try:
    next(g)
except StopIteration as e:
    print("again", e.args)
try:
    g.send(1)
except StopIteration as e:
    print("send to finished", e.args)

# Iterating twice: the second pass is empty.
g = counter(3)
print(list(g), list(g))

# A return value ends a for loop normally.
total = 0
for v in counter(4):
    total += v
print("total", total)


def returns_none():
    yield 1


try:
    r = returns_none()
    next(r)
    next(r)
except StopIteration as e:
    print("no value", e.args, e.value)

g = counter(2)
try:
    g.send("first")
except TypeError as e:
    print("TypeError:", e)
print(g.send(None))


def squares():
    for i in range(4):
        yield i * i


print([x for x in squares()])
print(list(x + 1 for x in squares()))
print(type(squares()).__name__)


class Tree:
    def __init__(self, value, *children):
        self.value = value
        self.children = children

    def walk(self):
        yield self.value
        for child in self.children:
            yield from child.walk()


t = Tree(1, Tree(2, Tree(3)), Tree(4))
print(list(t.walk()))


def fib():
    a, b = 0, 1
    while True:
        yield a
        a, b = b, a + b


f = fib()
print([next(f) for _ in range(10)])


def recursive(n):
    if n:
        yield n
        yield from recursive(n - 1)


print(list(recursive(5)))


def self_next():
    yield next(me)


me = self_next()
try:
    next(me)
except ValueError as e:
    print("ValueError:", e)
