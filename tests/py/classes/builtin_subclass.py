# Subclasses of built-in types keep a native part that the built-in's methods and operators
# work on; super().__init__() builds it, or it is built after __init__ with the same arguments.

import io


class Stack(list):
    def push(self, x):
        self.append(x)
        return self

    def peek(self):
        return self[-1]


s = Stack([1, 2])
s.push(3).push(4)
print(s, len(s), s.peek(), s[0], s[1:3], 3 in s, isinstance(s, list), type(s).__name__)
print(s + [5], s.pop(), s)
for x in s:
    print("item", x)


class Named(list):
    def __init__(self, name, items):
        super().__init__(items)
        self.name = name


n = Named("digits", range(3))
print(n.name, n, len(n))


class Late(list):
    def __init__(self, items):
        self.note = "no super call"


late = Late([7, 8])
print(late, late.note)


class Early(list):
    def __init__(self):
        try:
            len(self)
        except NotImplementedError as e:
            print("NotImplementedError:", e)
        super().__init__([1])


print(Early())


# super().__new__ builds the native part of an immutable base from __new__'s own arguments.
class Pair(tuple):
    def __new__(cls, a, b):
        return super().__new__(cls, (a, b))

    def swapped(self):
        return Pair(self[1], self[0])


p = Pair(1, 2)
print(p, p.swapped(), type(p).__name__, len(p), p + (3,), isinstance(p, tuple))


class Counter(dict):
    def add(self, key):
        self[key] = self.get(key, 0) + 1


c = Counter()
c.add("a")
c.add("a")
c.add("b")
print(c["a"], c["b"], len(c), "a" in c, isinstance(c, dict))


class Log(io.StringIO):
    def __init__(self):
        super().__init__()
        self.lines = 0

    def line(self, text):
        self.write(text + "\n")
        self.lines += 1


log = Log()
log.line("a")
log.line("b")
print(repr(log.getvalue()), log.lines)


class AppError(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code


class NotFound(AppError):
    def __str__(self):
        return "not found: " + self.args[0]


try:
    raise AppError(5, "bad thing")
except Exception as e:
    print(type(e).__name__, e.code, e.args, str(e), repr(e))
try:
    raise NotFound(404, "page")
except AppError as e:
    print(type(e).__name__, e.code, str(e), isinstance(e, Exception))
try:
    raise NotFound(1, "x")
except LookupError:
    print("wrong")
except Exception:
    print("caught as Exception")

# raise ... from ... and the context of a handled exception are kept in the native exception.
try:
    try:
        raise KeyError("inner")
    except KeyError as inner:
        raise AppError(1, "outer") from inner
except AppError as e:
    print(type(e.__cause__).__name__, e.__cause__ is e.__context__, e.__suppress_context__)
    print("__cause__" in e.__dict__, "__context__" in e.__dict__)
try:
    try:
        raise AppError(2, "first")
    except AppError:
        raise NotFound(3, "second")
except NotFound as e:
    print(type(e.__context__).__name__, e.__context__.code, e.__cause__)
e = AppError(3, "manual")
e.__cause__ = ValueError("why")
print(type(e.__cause__).__name__, "__cause__" in e.__dict__)
