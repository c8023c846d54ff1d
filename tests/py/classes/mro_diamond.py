# Attribute lookup searches the bases depth first, left to right: with a diamond, a base's
# own base is searched before the next base (this differs from CPython's C3 order).


class D:
    def m(self):
        return "D.m"

    def n(self):
        return "D.n"


class A(D):
    pass


class B(D):
    def m(self):
        return "B.m"

    def n(self):
        return "B.n"


class C(A, B):
    pass


c = C()
print(c.m(), c.n())


class A2(D):
    def m(self):
        return "A2.m"


class C2(A2, B):
    pass


print(C2().m(), C2().n())

# object in the bases is skipped; later bases are still searched.
class O(object):
    pass


class OB(O, B):
    pass


print(OB().m())

print(C.__bases__ == (A, B), A.__bases__ == (D,), D.__bases__ == (object,))
print(object.__bases__)
print(C.__name__, type(c).__name__)
for cls in (C, A, B, D, object, C2):
    print(cls.__name__, issubclass(C, cls), isinstance(c, cls))
print(issubclass(C, (C2, B)), issubclass(D, (A, B)), isinstance(c, (int, object)))

# Instance attributes shadow class attributes; class attributes are shared.


class K:
    shared = [0]
    value = "class"


k1 = K()
k2 = K()
k1.value = "instance"
k1.shared.append(1)
print(k1.value, k2.value, k2.shared)
del k1.value
print(k1.value)
