# aesio: FIPS-197 and SP 800-38A vectors, chaining and counting across calls, the length rules,
# the argument checks (all before anything is written).
import aesio

h = bytes.fromhex
P = h('6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51'
      '30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710')
K128 = h('2b7e151628aed2a6abf7158809cf4f3c')
IV = h('000102030405060708090a0b0c0d0e0f')
CTR0 = h('f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff')


def enc(cipher, data):
    out = bytearray(len(data))
    cipher.encrypt_into(data, out)
    return bytes(out)


def dec(cipher, data):
    out = bytearray(len(data))
    cipher.decrypt_into(data, out)
    return bytes(out)


print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)

# FIPS-197 appendix C: one block with 128-, 192- and 256-bit keys, and back.
plain = h('00112233445566778899aabbccddeeff')
for n in (16, 24, 32):
    a = aesio.AES(bytes(range(n)))
    c = enc(a, plain)
    print(n, c.hex(), dec(a, c) == plain, a.mode)

# SP 800-38A F.1.1 ECB: block by block.
a = aesio.AES(K128, aesio.MODE_ECB)
print([enc(a, P[i:i + 16]).hex() for i in range(0, 64, 16)])

# F.2.1 CBC: one call of 64 bytes equals four calls of 16 on a fresh object; decrypting
# continues the chain the same way.
c64 = enc(aesio.AES(K128, aesio.MODE_CBC, IV), P)
print(c64.hex())
a = aesio.AES(K128, aesio.MODE_CBC, IV=IV)
print(b''.join(enc(a, P[i:i + 16]) for i in range(0, 64, 16)) == c64)
a = aesio.AES(K128, aesio.MODE_CBC, IV)
print(dec(a, c64[:32]) + dec(a, c64[32:]) == P)
print(enc(a, b'') == b'')

# F.5.1 CTR: the counter block counts up across calls of whole blocks.
c64 = enc(aesio.AES(K128, aesio.MODE_CTR, CTR0), P)
print(c64.hex())
a = aesio.AES(K128, aesio.MODE_CTR, CTR0)
print(enc(a, P[:32]) + enc(a, P[32:]) == c64)
# A 5-byte message round-trips with two objects; 8 + 8 bytes differ from 16 in the second half.
msg = b'hello'
c = enc(aesio.AES(K128, aesio.MODE_CTR, CTR0), msg)
print(len(c), c != msg, dec(aesio.AES(K128, aesio.MODE_CTR, CTR0), c) == msg)
a = aesio.AES(K128, aesio.MODE_CTR, CTR0)
split = enc(a, P[:8]) + enc(a, P[8:16])
print(split[:8] == c64[:8], split[8:] == c64[8:16])
# The counter carries across bytes as a 128-bit big-endian number.
a = aesio.AES(K128, aesio.MODE_CTR, h('000000000000000000000000ffffffff'))
b = aesio.AES(K128, aesio.MODE_CTR, h('00000000000000000000000100000000'))
print(enc(a, bytes(32))[16:] == enc(b, bytes(16)))
a = aesio.AES(K128, aesio.MODE_CTR, b'\xff' * 16)
b = aesio.AES(K128, aesio.MODE_CTR, bytes(16))
print(enc(a, bytes(32))[16:] == enc(b, bytes(16)))

# Without an IV the chaining value is zero, also after rekey; rekey drops the old IV.
a = aesio.AES(K128, aesio.MODE_CBC, IV)
a.rekey(K128)
print(enc(a, P[:16]) == enc(aesio.AES(K128, aesio.MODE_CBC, bytes(16)), P[:16]))
a.rekey(K128, IV=IV)
print(enc(a, P[:16]) == enc(aesio.AES(K128, aesio.MODE_CBC, IV), P[:16]))
# The mode can change; the chaining value stays.
a = aesio.AES(K128, mode=aesio.MODE_ECB)
a.mode = aesio.MODE_CBC
print(a.mode, enc(a, P[:16]) == enc(aesio.AES(K128, aesio.MODE_ECB), P[:16]))

# In place and overlapping buffers behave as a copy first.
buf = bytearray(P[:16])
a = aesio.AES(K128)
a.encrypt_into(buf, buf)
print(bytes(buf) == enc(aesio.AES(K128), P[:16]))
buf = bytearray(P[:20])
mv = memoryview(buf)
aesio.AES(K128, aesio.MODE_CTR, CTR0).encrypt_into(mv[0:16], mv[4:20])
print(bytes(buf[4:20]) == enc(aesio.AES(K128, aesio.MODE_CTR, CTR0), P[:16]))


def err(f):
    try:
        f()
        print('no error')
    except Exception as e:
        print(type(e).__name__, e)


err(lambda: aesio.AES(b'12345'))
err(lambda: aesio.AES(12345))
err(lambda: aesio.AES(K128, 3))
err(lambda: aesio.AES(K128, aesio.MODE_CBC, b'abc'))
err(lambda: aesio.AES(K128, aesio.MODE_CBC, [0] * 16))
err(lambda: aesio.AES(K128, aesio.MODE_CBC, 7))
err(lambda: aesio.AES(K128, aesio.MODE_CTR, CTR0, counter=5))
print(aesio.AES(key=K128, mode=aesio.MODE_CTR, IV=CTR0, counter=None, segment_size=8).mode)
a = aesio.AES(K128, aesio.MODE_ECB)
out = bytearray(32)
err(lambda: a.encrypt_into(bytes(32), out))
err(lambda: a.encrypt_into(bytes(16), bytearray(15)))
err(lambda: a.encrypt_into(bytes(16), bytes(16)))
err(lambda: a.encrypt_into(5, bytearray(16)))
a.mode = aesio.MODE_CBC
err(lambda: a.decrypt_into(bytes(20), bytearray(20)))
print(out == bytearray(32))
err(lambda: setattr(a, 'mode', 4))
print(a.mode)
# A failed rekey keeps the previous key.
a = aesio.AES(K128)
err(lambda: a.rekey(b'short'))
err(lambda: a.rekey(bytes(16), IV=b'x'))
print(enc(a, P[:16]) == enc(aesio.AES(K128), P[:16]))
