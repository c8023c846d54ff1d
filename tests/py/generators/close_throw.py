# close(), throw() and pend_throw(): GeneratorExit runs finally blocks; exceptions thrown in
# arrive at the suspended yield, or at the start of a generator that has not run yet.


def worker(name):
    try:
        print(name, "begins")
        yield 1
        yield 2
    finally:
        print(name, "finally")


w = worker("a")
print(next(w))
print(w.close())
print(list(w))
w.close()

w = worker("new")
w.close()  # never started: nothing runs
print(list(w))


def guarded():
    try:
        yield "ready"
    except GeneratorExit:
        print("GeneratorExit seen")
        raise


g = guarded()
next(g)
g.close()


def stubborn():
    while True:
        try:
            yield
        except GeneratorExit:
            print("ignoring GeneratorExit")


s = stubborn()
next(s)
try:
    s.close()
except RuntimeError as e:
    print("RuntimeError:", e)


def converts():
    try:
        yield
    except GeneratorExit:
        raise ValueError("during close")


c = converts()
next(c)
try:
    c.close()
except ValueError as e:
    print("ValueError:", e)


def resilient():
    value = 0
    while True:
        try:
            value = yield value
        except LookupError as e:
            print("handled", e)
            value = -1


r = resilient()
next(r)
print(r.send(5), r.throw(LookupError("k")), r.send(7))
print(r.throw(LookupError, LookupError("second")))
try:
    r.throw(ZeroDivisionError("not handled"))
except ZeroDivisionError as e:
    print("ZeroDivisionError:", e)
print(list(r))

fresh = resilient()
try:
    fresh.throw(LookupError("too early"))
except LookupError as e:
    print("LookupError:", e)
print(list(fresh))


def pending():
    try:
        yield 1
        yield 2
    except ValueError as e:
        print("pending arrived:", e)
        yield 3


p = pending()
print(next(p))
print(p.pend_throw(ValueError("later")))
print(p.pend_throw(ValueError("replaced")))
print(next(p))


def stops():
    yield 1
    raise StopIteration("inside")


st = stops()
print(next(st))
try:
    next(st)
except RuntimeError as e:
    print("RuntimeError:", e)
