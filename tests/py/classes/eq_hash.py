# Equality and hashing: a class without __eq__ compares and hashes by identity; defining
# __eq__ without __hash__ makes instances unhashable; __hash__ makes them usable as keys.


class Ident:
    pass


a = Ident()
b = Ident()
print(a == a, a == b, a != b, hash(a) == hash(a), hash(a) == hash(b))
d = {a: "a", b: "b"}
print(d[a], d[b])


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __eq__(self, other):
        print("__eq__")
        return isinstance(other, Point) and (self.x, self.y) == (other.x, other.y)


p = Point(1, 2)
print(p == Point(1, 2), p != Point(1, 3))
try:
    hash(p)
except TypeError as e:
    print("TypeError:", e)
try:
    {p: 1}
except TypeError as e:
    print("TypeError:", e)


class Key(Point):
    def __hash__(self):
        return hash((self.x, self.y))


k = {Key(1, 2): "found"}
print(k[Key(1, 2)])


class Ne:
    def __eq__(self, other):
        return "eq result"

    def __ne__(self, other):
        return "ne result"


print(Ne() == 1, Ne() != 1, 1 == Ne())


# Equality of user instances never assumes x == x: __eq__ decides even for the same object.
class Never:
    def __eq__(self, other):
        return False


n = Never()
print(n == n, n is n)


# An object equal to a string, with the string's hash, finds the string's entry, also in a dict
# whose keys are all interned names.
class Alias:
    def __init__(self, name):
        self.name = name

    def __eq__(self, other):
        return other == self.name

    def __hash__(self):
        return hash(self.name)


names = {"red": 1, "green": 2}
print(names.get(Alias("green")), Alias("red") in names, Alias("blue") in names)
print(names[Alias("red")], Alias("green") in {"green"})
