# __getattr__ answers only names found nowhere else, and is never asked for the hooks the
# machinery probes; __setattr__ and __delattr__ take every store and delete, and fall back on
# object's methods; __dict__ is a read-only snapshot of the instance's attributes.


class Lazy:
    found = "class attribute"

    def __init__(self):
        self.own = "instance attribute"

    def __getattr__(self, name):
        print("__getattr__", name)
        if name.startswith("x"):
            return name * 2
        raise AttributeError(name)


z = Lazy()
print(z.own)
print(z.found)
print(z.xy)
print(hasattr(z, "nothing"))
print(hasattr(z, "__get__"), hasattr(z, "__set_name__"))  # never asked of __getattr__


class Guarded:
    def __init__(self):
        self.a = 1

    def __setattr__(self, name, value):
        print("set", name, value)
        if name == "frozen":
            raise AttributeError("frozen is read-only")
        object.__setattr__(self, name, value * 10)

    def __delattr__(self, name):
        print("del", name)
        object.__delattr__(self, name)


g = Guarded()
g.b = 2
print(g.a, g.b)
try:
    g.frozen = 3
except AttributeError as e:
    print("AttributeError:", e)
del g.a
print(hasattr(g, "a"))
try:
    del g.a
except AttributeError as e:
    print("AttributeError:", e)
try:
    object.__setattr__(5, "x", 1)
except TypeError as e:
    print("TypeError:", e)


class Plain:
    pass


p = Plain()
p.x = 1
p.y = 2
d = p.__dict__
print(d["x"], d["y"], len(d))
try:
    d["z"] = 3
except TypeError:
    print("TypeError: the snapshot is read-only")
p.z = 3
print(len(d), len(p.__dict__))
try:
    del p.missing
except AttributeError as e:
    print("AttributeError:", e)
try:
    p.missing
except AttributeError as e:
    print("AttributeError:", e)
