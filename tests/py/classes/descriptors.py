# Descriptors: objects whose class defines __get__, __set__ or __delete__, and __set_name__,
# which the class statement calls with the owner class and the attribute name.


class Field:
    def __init__(self, default):
        self.default = default
        self.name = None

    def __set_name__(self, owner, name):
        print("__set_name__", owner.__name__, name)
        self.name = "_" + name

    def __get__(self, obj, objtype):
        print("__get__", objtype.__name__)
        return getattr(obj, self.name, self.default)

    def __set__(self, obj, value):
        print("__set__", value)
        setattr(obj, self.name, value)

    def __delete__(self, obj):
        print("__delete__")
        delattr(obj, self.name)


class Record:
    size = Field(0)
    label = Field("none")


r = Record()
print(r.size, r.label)
r.size = 12
print(r.size)
del r.size
print(r.size)
print(type(Record.__dict__["size"]).__name__)


class ReadOnly:
    def __get__(self, obj, objtype):
        return 42


class Holder:
    answer = ReadOnly()


h = Holder()
print(h.answer)
h.answer = 7  # no __set__: the instance attribute is stored
print(h.__dict__["answer"])


# A class object stored in a class is not a descriptor, even when it defines __get__.
class Outer:
    class Inner:
        def __get__(self, obj, objtype):
            return "never"


print(Outer().Inner.__name__)
