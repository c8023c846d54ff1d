# io.StringIO and io.BytesIO.
import io

s = io.BytesIO(b"abc")
print(s.read(2), s.read(), s.read())
t = io.StringIO("h\u00e9llo")
print(t.read(2), t.read(10))
s = io.BytesIO()
s.seek(3)
s.write(b"x")
print(s.getvalue(), s.seek(-10, 1))
try:
    s.seek(-1)
except OSError as e:
    print("OSError", e.args[0])
b = b"abc"
s = io.BytesIO(b)
s.write(b"X")
print(b, s.getvalue())
t = io.StringIO("a\nb")
print(repr(t.readline()), repr(t.readline()), repr(t.readline()))
print(io.StringIO("x\ny\n").readlines(), list(io.StringIO("p\nq")))
s = io.BytesIO()
s.write(b"abc", 1, 2)
s.write(b"abc", 10)
print(s.getvalue())
with io.StringIO() as t:
    print("to", "stream", file=t)
    print(repr(t.getvalue()))
try:
    t.getvalue()
except ValueError as e:
    print("ValueError", e)
t.close()
print(t.seek(0), t.tell())
s = io.BytesIO(b"ab")
s.seek(2**30 - 8)
try:
    s.write(b"0123456789abcdef")
except MemoryError:
    print("MemoryError")
print(s.getvalue())
print(repr(io.BytesIO())[:14])
