# eval, exec and compile with the current and with given dicts.

print(eval("1 + 1"), eval("a * 2", {"a": 4}), eval("a", {"a": 1}, {"a": 2}), eval(b"3 * 3"))
d = {}
exec("y = 3", d)
print(d["y"])
g = {}
loc = {}
exec("y = 3\nz = y + 1", g, loc)
print("y" in g, sorted(loc.items()))
w = 10
exec("w = w + 1")
print(w)

c = compile("z = w + 1", "f", "exec")
d = {"w": 8}
exec(c, d)
e = {"w": 1}
exec(c, e)
print(d["z"], e["z"])
print(eval(compile("2 * 3", "f", "eval")))


def inner():
    return eval("q + 1", {"q": 41})


print(inner())

try:
    exec("k = 1\n[][1]", {})
except IndexError:
    print("IndexError")
print("k" in globals())
print(exec("pass"))
src = "def f(n):\n    return n * 2\n"
ns = {}
exec(src, ns)
print(ns["f"](21))
