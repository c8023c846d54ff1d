# Class objects: attributes stored and deleted at run time, type() in both forms, static and
# class methods, __new__ and __init__, and the errors class creation reports.


class Config:
    retries = 3

    def show(self):
        return "retries=%d" % self.retries


cfg = Config()
Config.retries = 5
Config.timeout = 1
print(cfg.show(), cfg.timeout, Config.__dict__["retries"])
del Config.timeout
print(hasattr(cfg, "timeout"))
try:
    del Config.timeout
except AttributeError as e:
    print("AttributeError:", e)
try:
    Config.__dict__["x"] = 1
except TypeError:
    print("TypeError: a class __dict__ is read-only")
try:
    int.x = 1
except AttributeError as e:
    print("AttributeError:", e)

# A property added to a class is honoured, unless the class already has subclasses.


class Late:
    def __init__(self):
        self._v = 1


Late.v = property(lambda self: self._v * 100)
print(Late().v)


class Parent:
    pass


class Kid(Parent):
    pass


try:
    Parent.p = property(lambda self: 1)
except AttributeError as e:
    print("AttributeError:", e)
Parent.plain = 7
print(Kid.plain, Kid().plain)


def describe(self):
    return "I am " + type(self).__name__


Dyn = type("Dyn", (Parent,), {"describe": describe, "n": 1})
print(Dyn.__name__, Dyn.n, Dyn().describe(), issubclass(Dyn, Parent), Dyn.__bases__ == (Parent,))
print(type(Dyn()) is Dyn, type(Dyn) is type, type(type) is type, type(5) is int)
for bad in [(), ("X", ()), ("X", (), {}, 1)]:
    try:
        type(*bad)
    except TypeError as e:
        print("TypeError:", e)
try:
    type("X", (5,), {})
except TypeError as e:
    print("TypeError:", e)
try:
    type("X", (list, dict), {})
except TypeError as e:
    print("TypeError:", e)
try:
    type("X", [], {})
except TypeError as e:
    print("TypeError:", e)


class Tools:
    count = 0

    @staticmethod
    def twice(x):
        return 2 * x

    @classmethod
    def bump(cls):
        cls.count += 1
        return cls.__name__, cls.count


class MoreTools(Tools):
    pass


print(Tools.twice(4), Tools().twice(5), Tools.bump(), MoreTools.bump(), MoreTools().bump())
print(Tools.count, MoreTools.count)


class Singleton:
    instance = None

    def __new__(cls, *args):
        print("__new__", len(args))
        if cls.instance is None:
            cls.instance = object.__new__(cls)
        return cls.instance

    def __init__(self, tag):
        print("__init__", tag)


s1 = Singleton("a")
s2 = Singleton("b")
print(s1 is s2)


class Other:
    def __new__(cls):
        return [1, 2]

    def __init__(self):
        print("not called")


print(Other())


class BadInit:
    def __init__(self):
        return "oops"


try:
    BadInit()
except TypeError as e:
    print("TypeError:", e)
try:
    object.__new__(int)
except TypeError as e:
    print("TypeError:", e)
try:
    object(1)
except TypeError as e:
    print("TypeError:", e)
try:
    Config.nothing
except AttributeError as e:
    print("AttributeError:", e)
print(type(object()).__name__)
