# struct: record sizes, packing and unpacking in each mode, counts, and the errors
import struct


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__ + ':', e)
    else:
        print(r)


# Sizes: native mode aligns each item to its size, the standard modes do not.
for fmt in ['bi', '<bi', '>bi', '!bi', '=bi', '@bi', '3s', '2h', 'b3si', 'bq', '<bq', 'x', 'xh',
            '0s', '0i', 'bxh', 'e', 'ef', '10x', '']:
    print(repr(fmt), struct.calcsize(fmt))

# Packing: byte orders, strings padded or cut, pad bytes, floats.
print(struct.pack('>H', 1), struct.pack('<h', -2), struct.pack('!h', 1), struct.pack('=h', 1))
print(struct.pack('4s', b'ab'), struct.pack('2s', b'abcd'), struct.pack('0s', b'x'))
print(struct.pack('bi', 1, 2), struct.pack('<bi', 1, 2), struct.pack('>bi', 1, 2))
print(struct.pack('<bxh', 1, 2), struct.pack('3b', 1, 2, 3), struct.pack('<2H', 1, 2))
print(struct.pack('<f', 1.5), struct.pack('>d', -2.0), struct.pack('<e', 0.5))
print(struct.pack('<q', -1), struct.pack('>Q', 2**64 - 1), struct.pack('<I', 2**32 - 1))
print(struct.pack('s', bytearray(b'q')), struct.pack('2s', memoryview(b'mv')))
print(struct.pack('2s', bytearray()), struct.unpack('0s', bytearray()))

# Unpacking.
print(struct.unpack('<hx', b'\x01\x00\x00'))
print(struct.unpack('<h', b'\x01\x00'), struct.unpack('>h', b'\x01\x00'), struct.unpack('!H', b'\xff\xfe'))
print(struct.unpack('bi', b'\x01\x00\x00\x00\x02\x00\x00\x00'))
print(struct.unpack('<3sb', b'abc\x05'), struct.unpack('0s', b''), struct.unpack('<2bx', b'\x01\xff\x00'))
print(struct.unpack('<q', b'\xff' * 8), struct.unpack('>Q', b'\xff' * 8), struct.unpack('<f', b'\x00\x00\xc0\x3f'))
print(struct.unpack_from('<h', b'\x00\x01\x02', offset=-2))
print(struct.unpack_from('<h', b'\x00\x01\x02', 1), struct.unpack_from('<h', b'\x00\x01\x02'))
print(struct.unpack_from(format='>b', buffer=b'\x01\x02', offset=1))
# The record start is the alignment base also at an offset: the int sits 4 bytes after the
# record start, not at the next multiple of 4 in the buffer.
print(struct.unpack_from('@bi', bytes(range(1, 10)), 1))
print(struct.unpack_from('@i', bytes(range(8)), 1))

# pack_into, with positive and negative offsets.
buf = bytearray(6)
struct.pack_into('<H', buf, 1, 0x0102)
struct.pack_into('>H', buf, -2, 0x0304)
print(buf)
buf = bytearray(9)
struct.pack_into('@bi', buf, 1, 7, 9)
print(buf)
# Round trip of a native record at an offset.
print(struct.unpack_from('@bi', buf, 1))

# Errors.
check(lambda: struct.pack('bb', 1))
check(lambda: struct.pack('b', 1, 2))
check(lambda: struct.pack('s'))
check(lambda: struct.pack('B', 256))
check(lambda: struct.pack('b', -129))
check(lambda: struct.pack('b', 1.5))
check(lambda: struct.pack('s', 5))
check(lambda: struct.pack('! h', 1))
check(lambda: struct.pack('h ', 1))
check(lambda: struct.calcsize('3'))
check(lambda: struct.calcsize('z'))
check(lambda: struct.calcsize('<' + chr(1)))
check(lambda: struct.unpack('<h', b'\x01'))
check(lambda: struct.unpack('<h', b'\x01\x02\x03'))
check(lambda: struct.unpack('<h', 5))
check(lambda: struct.unpack_from('<h', b'\x01'))
check(lambda: struct.unpack_from('<h', b'\x01\x02', 1))
check(lambda: struct.unpack_from('<h', b'\x01\x02', -3))
check(lambda: struct.unpack_from('@i', bytes(5), 1))
check(lambda: struct.pack_into('<I', bytearray(4), 2, 1))
check(lambda: struct.pack_into('<I', bytearray(4), -5, 1))
check(lambda: struct.pack_into('<I', b'abcd', 0, 1))
# The values before a failed conversion are written.
buf = bytearray(3)
check(lambda: struct.pack_into('<bbb', buf, 0, 1, 2, 'x'))
print(buf)
