# Messages of the exception core and the name pool.
for value in (5, "x", ValueError):
    try:
        e = ValueError()
        e.__cause__ = value
    except TypeError as err:
        print(err)

# A name of 255 bytes is the longest the name pool takes, in source as elsewhere.
exec("n" * 255 + " = 1")
print(len([k for k in globals() if len(k) == 255]))
for text in ("n" * 256 + " = 1", "def f(" + "a" * 300 + "): pass", "import " + "m" * 256):
    try:
        exec(text)
    except RuntimeError as err:
        print("RuntimeError:", err)
try:
    getattr(object(), "b" * 256)
except RuntimeError as err:
    print("RuntimeError:", err)
