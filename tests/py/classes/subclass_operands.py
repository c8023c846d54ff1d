# An instance of a subclass of a built-in type is accepted wherever the built-in is: as either
# operand, as a method argument, as self of a method called through the class, as a dict key, and
# as the argument of % formatting. In-place operators keep the name bound to the instance.


class S(str):
    pass


class B(bytes):
    pass


class BA(bytearray):
    pass


class L(list):
    pass


class T(tuple):
    pass


class D(dict):
    pass


class St(set):
    pass


class I(int):
    pass


class F(float):
    pass


s = S("abc")
cases = [
    # str
    lambda: ("x" + s, s + "d", S("x") + S("y"), type(s + "d").__name__),
    lambda: (s in "xabcx", "b" in s, "abc" == s, "a" < S("b"), sorted([S("b"), "a"])),
    lambda: (s.upper(), str.upper(s), type(s.upper()).__name__, s[1], s[-1], s[1:], list(s)),
    lambda: ("-".join([s, "z"]), s.split("b"), "a b".split(S(" ")), S(" a b ").split()),
    lambda: ("xabc".find(s), "abcd".startswith(s), "abc".replace(s, "q"), s.encode()),
    lambda: (S("a,b").partition(","), S("ab").center(6), S(" ab ").strip(), S("{}!").format(1)),
    lambda: ({"abc": 1}[s], {s: 2}["abc"], int(S("12")), ord(S("a"))),
    # bytes and bytearray
    lambda: (b"a" + B(b"b"), B(b"b") + b"a", b"a" in B(b"ab"), b"ab" == B(b"ab")),
    lambda: (B(b"abc")[1], B(b"abc")[1:], B(b"ab").hex(), B(b"ab").decode(), bytes(B(b"x"))),
    lambda: (b"-".join([BA(b"a"), B(b"b")]), BA(b"abc")[1], BA(b"ab").decode(), b"c" + BA(b"a")),
    # list
    lambda: ([0] + L([1]), L([1]) + [0], [1] == L([1]), [1] < L([2]), L([3]) > [2]),
    lambda: (list(L([3, 4])), sorted(L([3, 1, 2])), L([1, 2])[0:1], 2 * L([1]), 1 in L([1])),
    # tuple
    lambda: ((1,) + T((2,)), T((2,)) + (1,), (1,) == T((1,)), (1,) < T((2,)), T((1, 2)) * 2),
    # dict
    lambda: (dict(D(a=1)), {"a": 1} | D(b=2), D(a=1) | {"b": 2}, {"a": 1} == D(a=1)),
    # set
    lambda: (sorted({1} | St({2})), {1, 2} - St({2}), {1} == St({1}), {1} < St({1, 2})),
    # % formatting takes a tuple or dict subclass as its arguments
    lambda: ("%s %s" % T((1, 2)), "%(a)s" % D(a=5), S("%d!") % 3),
    # numbers, either side, and through conversions and int methods
    lambda: (I(5) + 1, 1 + I(5), I(5) * I(2), 2 ** I(3), 7 - I(2), F(1.5) + 1, 1 + F(1.5)),
    lambda: ([1, 2, 3][I(1)], {5: "a"}[I(5)], float(I(2)), int(F(2.5)), I(5).bit_length()),
    # unpacking and star arguments
    lambda: ((lambda *a: a)(*L([1, 2])), (lambda **k: k)(**D(a=1)), list(zip(L([1]), T((2,))))),
]
for case in cases:
    print(case())

x = []
x.extend(L([1, 2]))
y = {}
y.update(D(a=1))
z = [1, 2, 3]
z[0:2] = L([9])
z[1:] = T((7, 8))
print(x, y, z, "abc".startswith(T(("x", "a"))))

# In-place operators, with and without a special method name.
inplace = [L([1]), St({1}), D(a=1)]
inplace[0] += [2]
inplace[1] |= {2}
inplace[2] |= {"b": 2}
for v in inplace:
    print(type(v).__name__, sorted(v))
ba = BA(b"ab")
ba.append(99)
ba.extend(b"d")
print(type(ba).__name__, bytes(ba))
