# The built-in functions in normal use (the language behaves as CPython does here).

print(abs(-5), abs(5), abs(-2.5), abs(-(2 ** 30)))
print(all([1, 2, 3]), all([1, 0]), all([]), any([0, 0]), any([0, 7]), any(()))
print(bin(5), bin(-5), bin(0), hex(255), hex(-1), oct(8), oct(-8))
print(hex(1 << 40), bin(2 ** 35))
print(callable(len), callable(print), callable(1), callable("x"), callable(str))
print(chr(65), chr(0x20AC), len(chr(0x10FFFF)), ord("A"), ord(chr(0x20AC)), ord(b"z"))
print(divmod(7, 2), divmod(-7, 2), divmod(7, -2))
print(pow(2, 10), pow(2, -1), pow(-3, 3), 2 ** 100)
print(hash(7) == 7, hash("abc") == hash("ab" + "c"), hash((1, 2)) == hash((1, 2)))
print(len("abc"), len([1, 2]), len({1: 2}), len(range(10)), len(b"xy"))
print(repr("a"), repr([1, "b"]), repr(None), repr(b"\x00"))
print(sorted([3, 1, 2]), sorted("cba"), sorted([3, 1, 2], reverse=True))
print(sorted([-3, 1, 2], key=abs), sorted({2: 0, 1: 0}))
print(sum([1, 2, 3]), sum([1, 2], 10), sum([[1], [2]], []), sum(range(101)))
print(max(1, 5, 3), max([1, 5, 3]), min("bca"), max([-3, 2], key=abs), min(-3, 2, key=abs))
print(max([], default=3), min([], default=None), max((1, 2), (1, 3)))
print(repr(max(1, 1.0)), repr(min(1.0, 1)), repr(max(1.0, 1)))
print(round(7), round(25, -1), round(35, -1), round(-25, -1), round(2.5), round(3.5))
print(round(0.125, 2), round(5678.0, -3), round(-1250.0, -2), round(1.5, None))
print(isinstance(1, int), isinstance("a", (int, str)), isinstance(1, object))
print(isinstance([], tuple), issubclass(KeyError, LookupError), issubclass(int, (str, object)))
# bool derives from int and has int's methods.
print(isinstance(True, int), issubclass(bool, int), bool.__bases__, isinstance(False, (str, int)))
print(True.bit_length(), int.bit_length(True), True.to_bytes(1, "little"), [5, 6][True])

it = iter([1, 2])
print(next(it), next(it))
try:
    next(it)
except StopIteration as e:
    print("StopIteration", e.args)

x = 1
print(globals() is locals(), globals()["x"], "x" in dir())
print("upper" in dir(""), "append" in dir([]))


class Thing:
    size = 3


t = Thing()
print(getattr(t, "size"), getattr(t, "nope", "dflt"), hasattr(t, "size"), hasattr(t, "x"))
setattr(t, "x", 5)
print(t.x, hasattr(t, "x"))
delattr(t, "x")
print(hasattr(t, "x"))
print(getattr("abc", "upper")(), getattr([], "append") is not None)
print(id(t) == id(t), id(t) != id(Thing()), id(1) == id(1))
