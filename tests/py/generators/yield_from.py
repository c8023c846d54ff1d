# yield from delegates next(), send(), throw() and close() to the sub-iterator and gives the
# sub-generator's return value; any iterable can be delegated to.


def inner():
    print("inner starts")
    try:
        x = yield "i1"
        print("inner got", x)
        y = yield "i2"
        print("inner got", y)
    except ValueError as e:
        print("inner caught", e)
        yield "recovered"
    finally:
        print("inner finally")
    return "inner result"


def outer():
    result = yield from inner()
    print("outer got", result)
    yield "o1"
    return "outer result"


o = outer()
print(next(o))
print(o.send("A"))
print(o.send("B"))
try:
    next(o)
except StopIteration as e:
    print("StopIteration", e.args)

o = outer()
next(o)
print(o.throw(ValueError("thrown")))
print(next(o))

o = outer()
next(o)
o.close()
print("closed")


def from_iterables():
    yield from [1, 2]
    yield from (3, 4)
    yield from range(5, 7)
    yield from "ab"
    n = yield from iter([])
    print("empty gives", n)


print(list(from_iterables()))


class Echo:
    """An iterator with send and throw of its own."""

    def __init__(self):
        self.n = 0

    def __iter__(self):
        return self

    def __next__(self):
        self.n += 1
        if self.n > 3:
            raise StopIteration(self.n * 100)
        return self.n

    def send(self, value):
        print("Echo.send", value)
        return value * 2

    def throw(self, exc):
        print("Echo.throw", exc)
        return "absorbed"


def delegate():
    r = yield from Echo()
    print("delegate got", r)


d = delegate()
print(next(d))
print(d.send(21))
print(d.throw(ValueError("v")))
print(next(d))
try:
    next(d)
except StopIteration:
    print("done")


class Plain:
    def __iter__(self):
        return iter([7, 8])


def delegate_plain():
    yield from Plain()


dp = delegate_plain()
print(next(dp))
try:
    dp.send(1)
except AttributeError as e:
    print("AttributeError:", e)


def chain(*gens):
    for g in gens:
        yield from g


print(list(chain(inner(), [9])))
