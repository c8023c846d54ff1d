# The built-in functions' argument errors and their messages (written by hand: the texts are
# the firmware's own).


def check(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)


check(lambda: abs("x"))
check(lambda: abs(1, 2))
check(lambda: chr())
check(lambda: chr(0x110000))
check(lambda: chr(-1))
check(lambda: chr("a"))
check(lambda: ord("ab"))
check(lambda: ord(b""))
check(lambda: divmod(7, 0))
check(lambda: pow(2, 3, 5))
check(lambda: pow(2))
check(lambda: round("x"))
check(lambda: hash([]))
check(lambda: len(5))
check(lambda: iter(5))
check(lambda: all(5))
check(lambda: next(iter([])))
check(lambda: sum(["a"]))
check(lambda: sorted([1, 2], abs))
check(lambda: max([]))
check(lambda: max())
check(lambda: max(1, 2, foo=3))
check(lambda: min(1, "a"))
check(lambda: getattr(1, "nope"))
check(lambda: getattr(1, 2))
check(lambda: setattr(1, "a", 2))
check(lambda: isinstance(1, 5))
check(lambda: issubclass(1, int))
check(lambda: issubclass(int, (str, 3)))
check(lambda: dir(1, 2))
check(lambda: print(1, sep=2))
check(lambda: print(1, colour=2))
check(lambda: print("x", file=None))
check(lambda: eval("1", 5))
check(lambda: eval("1", None, 5))
check(lambda: eval(5))
check(lambda: eval("1 +"))
check(lambda: compile("x = 1", "f", "bad"))
check(lambda: compile("x = 1", "f"))
check(lambda: exec("q = 1", {}))


class Listing:
    def __dir__(self):
        return ["b", "a"]


# dir() gives __dir__'s result as it is.
print(dir(Listing()))
