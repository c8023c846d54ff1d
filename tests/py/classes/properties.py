# Properties with getters, setters and deleters; read-only properties refuse stores and leave
# the instance unchanged.


class Temp:
    def __init__(self):
        self._c = 20

    @property
    def celsius(self):
        return self._c

    @celsius.setter
    def celsius(self, value):
        print("set celsius", value)
        self._c = value

    @celsius.deleter
    def celsius(self):
        print("delete celsius")
        self._c = None

    @property
    def fahrenheit(self):
        return self._c * 9 // 5 + 32


t = Temp()
print(t.celsius, t.fahrenheit)
t.celsius = 100
print(t.celsius, t.fahrenheit)
try:
    t.fahrenheit = 0
except AttributeError as e:
    print("AttributeError:", e)
print(t.fahrenheit, "fahrenheit" in t.__dict__)
try:
    del t.fahrenheit
except AttributeError as e:
    print("AttributeError:", e)
del t.celsius
print(t.celsius)

# The call form, and copies made by getter/setter/deleter.


class Box:
    def _get(self):
        return self._v

    def _set(self, v):
        self._v = v * 2

    def _del(self):
        print("gone")

    v = property(_get, _set, _del, "doc")
    only_get = property(_get)
    no_get = property(None, _set)


b = Box()
b.v = 4
print(b.v, b.only_get)
del b.v
try:
    b.only_get = 1
except AttributeError as e:
    print("AttributeError:", e)
b.no_get = 5
try:
    b.no_get
except AttributeError as e:
    print("AttributeError:", e)
p = Box.v
print(type(p).__name__, p is Box.__dict__["v"])
q = p.setter(None)
print(q is p, type(q).__name__)


class Sub(Box):
    @Box.v.getter
    def v(self):
        return "sub sees " + str(self._v)


s = Sub()
s.v = 1
print(s.v)
