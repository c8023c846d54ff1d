# hashlib: SHA-1 and SHA-256 test vectors, digest() repeatable with update after it, the errors.
import hashlib

MSG448 = b'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq'
for name in ('sha1', 'sha256'):
    for data in (b'', b'abc', MSG448):
        h = hashlib.new(name, data)
        print(name, len(data), h.digest_size, h.digest().hex())
    # A million 'a' fed in pieces of 1000.
    h = hashlib.new(name=name)
    piece = b'a' * 1000
    for _ in range(1000):
        h.update(piece)
    print(name, 'million a', h.digest().hex())

# digest() finishes a copy: repeatable, and update continues the same message.
h = hashlib.new('sha256', b'ab')
first = h.digest()
print(first == h.digest(), type(first).__name__, len(first))
h.update(memoryview(b'xc')[1:])
print(h.digest() == hashlib.new('sha256', b'abc').digest())
h = hashlib.new('sha1', bytearray(b'a'))
h.update(b'bc')
print(h.digest() == hashlib.new('sha1', b'abc').digest())
print(hashlib.new('sha1', None).digest() == hashlib.new('sha1', b'').digest())


def err(f):
    try:
        f()
        print('no error')
    except Exception as e:
        print(type(e).__name__, e)


for bad in ('SHA256', 'sha-256', 'md5', '', b'sha256', 256, None):
    err(lambda: hashlib.new(bad))
err(lambda: hashlib.new('sha256', 5))
err(lambda: hashlib.new('sha256').update([1, 2]))
err(lambda: hashlib.new())
err(lambda: setattr(hashlib.new('sha1'), 'digest_size', 5))
