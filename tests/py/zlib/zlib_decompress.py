# zlib.decompress: the three wrappers, the error numbers, growth of the output, a bomb.
import zlib

TEXT = b'hello kelpie ' * 20
ZLIB = b'x\x9c\xcbH\xcd\xc9\xc9W\xc8N\xcd)\xc8LU\xc8\x18\x99\x1c\x00\x1c\xf3`\x19'
GZIP = (b'\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcbH\xcd\xc9\xc9W\xc8N\xcd)\xc8LU\xc8\x18'
        b'\x99\x1c\x00\x02\x08\xa1\x0e\x04\x01\x00\x00')
RAW = b'\xcbH\xcd\xc9\xc9W\xc8N\xcd)\xc8LU\xc8\x18\x99\x1c\x00'


def attempt(*args, **kw):
    try:
        r = zlib.decompress(*args, **kw)
        print(type(r).__name__, len(r), r == TEXT)
    except Exception as e:
        print(type(e).__name__, e.args)


attempt(ZLIB)
attempt(ZLIB, 15)
attempt(GZIP, 31)
attempt(GZIP, 16)
attempt(RAW, -15)
attempt(RAW, wbits=-9)
attempt(memoryview(ZLIB))
attempt(bytearray(GZIP), wbits=31)
# The wrong wrapper for the data.
attempt(GZIP)
attempt(ZLIB, 31)
attempt(ZLIB, -15)
# Damage: the checksums, the gzip length, truncation, a header that is not a multiple of 31.
bad = bytearray(ZLIB)
bad[-1] ^= 1
attempt(bad)
bad = bytearray(GZIP)
bad[-8] ^= 0x80
attempt(bad, 31)
bad = bytearray(GZIP)
bad[-4] += 1
attempt(bad, 31)
for cut in (0, 1, 2, 5, len(ZLIB) - 4, len(ZLIB) - 1):
    attempt(ZLIB[:cut])
attempt(b'\x78\x9d' + ZLIB[2:])
# A back-reference to before the start of the output.
attempt(b'\x03\x02\x00', -15)
# Empty data, bytes after the stream.
print(zlib.decompress(b'x\x9c\x03\x00\x00\x00\x00\x01'), zlib.decompress(b'\x03\x00', -15))
attempt(ZLIB + b'trailing')
# wbits goes through the integer conversion; the data needs a buffer.
attempt(RAW, True - 16)
attempt(ZLIB, 'x')
attempt(12)
attempt([1, 2])

# A stream whose output is far larger than its input grows the buffer to fit exactly.
def bomb(matches):
    # A fixed-code block: 'A', then `matches` copies of 258 bytes at distance 1.
    out = bytearray()
    acc = 0
    n = 0

    def put(value, bits, reverse):
        nonlocal acc, n
        if reverse:
            v = 0
            for i in range(bits):
                v = (v << 1) | ((value >> i) & 1)
            value = v
        acc |= value << n
        n += bits
        while n >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            n -= 8

    put(1, 1, False)  # last block
    put(1, 2, False)  # fixed codes
    put(0x30 + 0x41, 8, True)  # literal 'A'
    for _ in range(matches):
        put(0xC0 + 5, 8, True)  # length 258
        put(0, 5, True)  # distance 1
    put(0, 7, True)  # end of block
    if n:
        out.append(acc)
    return bytes(out)


big = zlib.decompress(bomb(200), -15)
print(len(big), big == b'A' * (1 + 258 * 200))
try:
    zlib.decompress(bomb(40000), -15)  # about 10 MB
    print('no error')
except MemoryError:
    print('MemoryError')
# The heap is usable again afterwards.
print(len(zlib.decompress(bomb(100), -15)))
