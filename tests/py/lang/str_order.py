# Ordering of strings: interned names against strings made at run time, prefixes, the empty
# string, multi-byte characters, subclasses, and the refusal to order str against bytes.
made = "".join(["ke", "y"])  # a string built at run time, equal to an interned name
pairs = [("key", made), ("ke", "key"), ("keys", made), ("", "a"), ("", ""), ("b", "ab"),
         ("é", "z"), ("€", "é"), ("a\u0000", "a"), ("abc", "abd")]
for a, b in pairs:
    print(repr(a), repr(b), a < b, a <= b, a > b, a >= b, b < a, b <= a)


class Name(str):
    pass


print(Name("b") < "c", "c" < Name("b"), Name("a") >= Name("a"))
words = ["pear", made, "apple", "key", "".join(["app", "le"]), "kez", "", "é", "Z"]
print(sorted(words))
print(sorted(words, reverse=True))
for a, b in [("a", b"a"), (b"a", "a")]:
    try:
        print(a < b)
    except TypeError as e:
        print("TypeError")
