# int.to_bytes and int.from_bytes
def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


print((1).to_bytes(2, 'little'), (1).to_bytes(2, 'big'), (-1).to_bytes(2, 'big', signed=True))
print((0).to_bytes(0, 'big'), (5).to_bytes(), (2 ** 70).to_bytes(9, 'little'))
print((-2 ** 70).to_bytes(10, 'big', signed=True), (-128).to_bytes(1, 'big', signed=True))
print((2 ** 64 - 1).to_bytes(8, 'big'), (-2).to_bytes(6, 'little', signed=True))
print(int.from_bytes(b'\x00\x01', 'little'), int.from_bytes(b'\x00\x01', 'big'))
print(int.from_bytes(bytes(range(1, 11)), 'little'), int.from_bytes(b''), int.from_bytes(b'\x07'))
print(int.from_bytes(b'\xff\xfe', 'big', signed=True), int.from_bytes(bytearray(b'\xff' * 4), 'big'))
for v in (0, 1, -1, 255, -256, 2 ** 31, -2 ** 63, 2 ** 100 + 12345):
    n = (v.bit_length() + 8) // 8
    print(v, int.from_bytes(v.to_bytes(n, 'little', signed=True), 'little', signed=True) == v)
for v, n, s in ((256, 1, False), (-1, 4, False), (128, 1, True), (-129, 1, True), (2 ** 70, 8, False)):
    check(lambda: v.to_bytes(n, 'big', signed=s))
check(lambda: (1).to_bytes(-1, 'big'))
check(lambda: int.from_bytes(b'\x01', 'middle'))
