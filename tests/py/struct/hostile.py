# struct: counts too large for memory or for the machine word end in an exception
import struct


def check(f):
    try:
        r = f()
    except Exception as e:
        print(type(e).__name__)
    else:
        print(r)


check(lambda: struct.pack('2000000000s', b''))
check(lambda: struct.pack('1000000000i'))
check(lambda: struct.calcsize('4294967296s'))
check(lambda: struct.calcsize('4294967295s1s'))
check(lambda: struct.calcsize('1073741824i'))
check(lambda: struct.calcsize('99999999999999999999b'))
check(lambda: struct.unpack('2000000000s', b''))
check(lambda: struct.unpack_from('4294967295x', b''))
check(lambda: struct.calcsize('2000000000s'))
print('still running')
