# Bitmap: depths, indexing forms and their errors, values, fill, dirty, buffers, deinit.
import displayio


def show(f):
    try:
        print(f())
    except Exception as e:
        print(type(e).__name__, e)


for n in (2, 3, 4, 5, 16, 17, 256, 257, 65536):
    print(n, displayio.Bitmap(3, 3, n).bits_per_value)
for args in ((-1, 1, 2), (32768, 1, 2), (1, 32768, 2), (1, 1, 0), (1, 1, 65537)):
    show(lambda: displayio.Bitmap(*args))
show(lambda: displayio.Bitmap(1, 1))
show(lambda: displayio.Bitmap(1, 1, value_count=2))
e = displayio.Bitmap(0, 0, 2)
print(e.width, e.height, len(memoryview(e)))

b = displayio.Bitmap(33, 2, 2)
b[0, 0] = 1
b[8, 0] = 1
b[65] = 1
print(bytes(memoryview(b)))
print(b[0], b[(8, 0)], b[1, 1], b[65], b[64])
show(lambda: b[-1])
show(lambda: b[66])
show(lambda: b[(33, 0)])
show(lambda: b[0, 2])
show(lambda: b[0, -1])
show(lambda: b[1:2])
show(lambda: b[1, 2, 3])


def store(i, v):
    b[i] = v


show(lambda: store(0, 2))
show(lambda: store(0, -1))


def delete():
    del b[0]


show(delete)

b.fill(1)
print(bytes(memoryview(b)) == b"\xff" * 16)
show(lambda: b.fill(2))
w = displayio.Bitmap(4, 2, 65536)
w[3, 1] = 0xBEEF
m = memoryview(w)
print(len(m), m[7] == 0xBEEF, hex(w[3, 1]))
b.dirty()
b.dirty(5, 5, 2, 2)
b.dirty(x1=1, y2=1)
show(lambda: b.dirty(1, 2, 3, 4, 5))
b.deinit()
show(lambda: b.width)
show(lambda: b[0])
show(lambda: b.fill(0))
b.deinit()
print("deinit twice ok")
