# Calls with * and ** through an attribute: methods, and plain functions reached through a
# module, a class or an instance (no self is passed to those).
import sys


def show(*args, **kw):
    return (args, sorted(kw.items()))


class Box:
    def method(self, *args, **kw):
        return (type(self).__name__, args, sorted(kw.items()))

    @staticmethod
    def static(*args, **kw):
        return (args, sorted(kw.items()))

    @classmethod
    def klass(cls, *args):
        return (cls.__name__, args)


Box.plain_in_class = show
box = Box()
box.plain = show
args, kw, empty = (1, 2), {"k": 3}, {}
for call in [
    lambda: Box.plain_in_class(*args),
    lambda: Box.plain_in_class(*args, **kw),
    lambda: Box.plain_in_class(0, *args, **empty),
    lambda: Box.plain_in_class(**kw),
    lambda: box.method(*args),
    lambda: box.method(*args, **kw),
    lambda: box.static(*args, **kw),
    lambda: Box.static(*args),
    lambda: box.klass(*args),
    lambda: Box.klass(*args),
    lambda: box.plain(*args, **kw),
    lambda: ",".join(*[["a", "b"]]),
    lambda: "{}-{x}".format(*args, **{"x": 9}),
]:
    print(call())

# A native function of a module.
try:
    sys.exit(*[3], **empty)
except SystemExit as e:
    print("exit", e.args)

items = []
items.append(*[5])
items.extend(*[[6, 7]], **{})
print(items)
try:
    items.append(*[1, 2])
except TypeError as e:
    print("TypeError")
