# Operator overloading: binary operators with reflected operands and NotImplemented, in-place
# operators falling back to the plain ones, comparisons, unary operators, containers and calls.


class Vec:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def __repr__(self):
        return "Vec(%d, %d)" % (self.x, self.y)

    def __add__(self, other):
        if isinstance(other, Vec):
            return Vec(self.x + other.x, self.y + other.y)
        if isinstance(other, int):
            return Vec(self.x + other, self.y + other)
        return NotImplemented

    def __radd__(self, other):
        print("__radd__", other)
        return self + other

    def __sub__(self, other):
        return Vec(self.x - other.x, self.y - other.y)

    def __mul__(self, k):
        return Vec(self.x * k, self.y * k)

    def __rmul__(self, k):
        return Vec(self.x * k, self.y * k)

    def __neg__(self):
        return Vec(-self.x, -self.y)

    def __abs__(self):
        return self.x * self.x + self.y * self.y

    def __eq__(self, other):
        return isinstance(other, Vec) and self.x == other.x and self.y == other.y

    def __lt__(self, other):
        return abs(self) < abs(other)

    def __bool__(self):
        return self.x != 0 or self.y != 0


a = Vec(1, 2)
b = Vec(3, 4)
print(a + b, a + 10, 10 + a, a - b, a * 3, 3 * a, -a, abs(b))
print(a == Vec(1, 2), a != b, a == 5, a < b, b < a)
print(bool(a), bool(Vec(0, 0)), not Vec(0, 0))
c = a
c += b  # no __iadd__: falls back to __add__
print(c, a)
try:
    a + "text"
except TypeError as e:
    print("TypeError:", e)
try:
    a @ b
except TypeError as e:
    print("TypeError:", e)


class Acc:
    def __init__(self):
        self.items = []

    def __iadd__(self, item):
        self.items.append(item)
        return self

    def __isub__(self, item):
        self.items.remove(item)
        return self


acc = Acc()
same = acc
acc += 1
acc += 2
acc -= 1
print(acc.items, acc is same)


class Grid:
    def __init__(self):
        self.cells = {}

    def __getitem__(self, key):
        return self.cells.get(key, ".")

    def __setitem__(self, key, value):
        self.cells[key] = value

    def __delitem__(self, key):
        del self.cells[key]

    def __len__(self):
        return len(self.cells)

    def __contains__(self, key):
        return key in self.cells

    def __call__(self, *args, **kwargs):
        return ("called", args, kwargs["k"] if "k" in kwargs else None)


g = Grid()
g[1, 2] = "x"
print(g[1, 2], g[0, 0], len(g), (1, 2) in g, (0, 0) in g, (0, 0) not in g)
del g[1, 2]
print(len(g), bool(g))
print(g(1, 2, k=3), callable(g), callable(a))


class Countdown:
    def __init__(self, n):
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.n == 0:
            raise StopIteration
        self.n -= 1
        return self.n


print(list(Countdown(3)), 2 in Countdown(5), 7 in Countdown(5))


class Seq:
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError
        return i * i


print(list(Seq()), 4 in Seq())


# A comparison the left operand cannot answer is asked of the right one mirrored: a class with
# only __lt__ also answers >, and a native left operand defers to an instance on the right.
class Rank:
    def __init__(self, n):
        self.n = n

    def __repr__(self):
        return "Rank(%d)" % self.n

    def __lt__(self, other):
        other = other.n if isinstance(other, Rank) else other
        return self.n < other

    def __le__(self, other):
        return self.n <= other


ranks = [Rank(2), Rank(3), Rank(1)]
print(max(ranks), min(ranks), sorted(ranks, reverse=True), Rank(2) > Rank(1))
print(5 > Rank(3), 1 > Rank(3), 4 >= Rank(4), 3 >= Rank(4))
for compare in [lambda: Rank(1) > 5, lambda: Rank(1) >= 2, lambda: None < 1, lambda: 1 < "a"]:
    try:
        print(compare())
    except TypeError as e:
        print("TypeError")
