#!/usr/bin/env python3
"""Differential test of the inflater against Debian's zlib (Python's zlib module).

inflate_vs_zlib.py INFLATE_PIPE [--streams N] [--seed S]

Generates streams of every block type (levels 0-9, every strategy, small and large windows,
flushes that split blocks), in the raw, zlib and gzip wrappers (gzip also with extra field, name,
comment and header CRC), plus damaged copies (flipped bytes, truncation, garbage). Every stream
must decode to exactly zlib's output, or fail where zlib fails, with the status that zlib's
reason maps to: -4 for a checksum or length mismatch, -5 for a distance too far back, -3 else.
"""
import argparse
import random
import struct
import subprocess
import sys
import time
import zlib

RAW, ZLIB, GZIP = 0, 1, 2
REF_WBITS = {RAW: -15, ZLIB: 15, GZIP: 31}
STRATEGIES = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE,
              zlib.Z_FIXED]
WORDS = [b"the", b"quick", b"brown", b"fox", b"jumps", b"over", b"lazy", b"dog", b"kelpie",
         b"\n", b"board", b"flash", b"drive", b"0123456789", b"    "]


def sample_data(rng):
    kind = rng.randrange(7)
    size = rng.choice([0, 1, 2, 10, 100, 1000, 5000, 20000, 70000])
    if kind == 0:
        return rng.randbytes(size)
    if kind == 1:
        return b" ".join(rng.choice(WORDS) for _ in range(size // 4 + 1))[:size]
    if kind == 2:
        unit = rng.randbytes(rng.randrange(1, 300))
        return (unit * (size // len(unit) + 1))[:size]
    if kind == 3:
        return bytes([rng.randrange(256)]) * size
    if kind == 4:  # skewed byte distribution: long Huffman codes
        weights = [2 ** -(i % 20) for i in range(256)]
        return bytes(rng.choices(range(256), weights, k=size))
    if kind == 5:  # repeats from far back: distances near the window size
        block = rng.randbytes(min(size, 2000) + 1)
        filler = rng.randbytes(30000)
        return (block + filler + block + filler[:1000] + block)[:size + len(block)]
    parts = [sample_data(rng) for _ in range(3)]
    return b"".join(p[:3000] for p in parts)


def compress(rng, data, wrapper):
    level = rng.randrange(10)
    window = rng.randrange(9, 16)
    wbits = {RAW: -window, ZLIB: window, GZIP: 16 + window}[wrapper]
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, rng.randrange(1, 10), rng.choice(STRATEGIES))
    out = []
    pos = 0
    while pos < len(data):
        n = rng.randrange(1, len(data) - pos + 1)
        out.append(c.compress(data[pos:pos + n]))
        pos += n
        if rng.random() < 0.3:
            out.append(c.flush(rng.choice([zlib.Z_SYNC_FLUSH, zlib.Z_FULL_FLUSH])))
    out.append(c.flush())
    return b"".join(out)


def gzip_with_fields(rng, data):
    """A gzip member with optional extra field, name, comment and header CRC around raw data."""
    flags = 0
    header = bytearray(b"\x1f\x8b\x08\x00" + struct.pack("<I", rng.getrandbits(32)) + b"\x00\x03")
    if rng.random() < 0.5:
        flags |= 4
        extra = rng.randbytes(rng.randrange(0, 40))
        header += struct.pack("<H", len(extra)) + extra
    if rng.random() < 0.5:
        flags |= 8
        header += b"name-%d.txt\x00" % rng.randrange(1000)
    if rng.random() < 0.5:
        flags |= 16
        header += b"a comment\x00"
    if rng.random() < 0.5:
        flags |= 1  # text hint, ignored
    header[3] = flags
    if rng.random() < 0.5:
        header[3] |= 2
        header += struct.pack("<H", zlib.crc32(bytes(header)) & 0xFFFF)
    body = compress(rng, data, RAW)
    return bytes(header) + body + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def damage(rng, stream):
    s = bytearray(stream)
    kind = rng.randrange(4)
    if kind == 0 and s:
        for _ in range(rng.randrange(1, 4)):
            s[rng.randrange(len(s))] ^= 1 << rng.randrange(8)
    elif kind == 1 and s:
        del s[rng.randrange(len(s)):]
    elif kind == 2 and s:
        s[rng.randrange(len(s))] = rng.randrange(256)
    else:
        s += rng.randbytes(rng.randrange(1, 20))
    return bytes(s)


def reference(stream, wrapper):
    try:
        return 1, zlib.decompress(stream, REF_WBITS[wrapper])
    except zlib.error as e:
        text = str(e)
        if "incorrect data check" in text or "incorrect length check" in text:
            return -4, b""
        if "too far back" in text:
            return -5, b""
        return -3, b""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pipe")
    ap.add_argument("--streams", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=20270104)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    start = time.perf_counter()

    cases = []
    # Hand-made edge cases first: empty input, a lone final stored block, a fixed block with a
    # distance before the start, a stored block whose lengths disagree.
    for w in (RAW, ZLIB, GZIP):
        cases.append((w, b""))
    cases.append((RAW, b"\x01\x00\x00\xff\xff"))
    cases.append((RAW, b"\x03\x00"))
    cases.append((RAW, bytes([0x63, 0x00, 0x42, 0x00])))  # literal then distance 1 after it
    cases.append((RAW, bytes([0x03, 0x02, 0x00])))  # match before any output
    cases.append((RAW, b"\x01\x05\x00\xfa\xfe"))
    while len(cases) < args.streams:
        wrapper = rng.choice([RAW, ZLIB, GZIP])
        data = sample_data(rng)
        if wrapper == GZIP and rng.random() < 0.3:
            stream = gzip_with_fields(rng, data)
        else:
            stream = compress(rng, data, wrapper)
        cases.append((wrapper, stream))
        if rng.random() < 0.5:
            cases.append((wrapper, damage(rng, stream)))

    request = bytearray()
    steps = []
    for wrapper, stream in cases:
        # Tiny output steps resume the decoder at every byte; they are quadratic in the output
        # size, so only short streams get them.
        step = rng.choice([1, 7, 256] if len(stream) < 1500 else [256, 4096, 1 << 20])
        steps.append(step)
        request += bytes([wrapper]) + struct.pack("<II", step, len(stream)) + stream
    r = subprocess.run([args.pipe], input=bytes(request), capture_output=True, timeout=100)
    if r.returncode != 0:
        print(f"inflate_pipe failed with status {r.returncode}")
        return 1
    reply = memoryview(r.stdout)
    pos = 0
    failures = 0
    counts = {}
    for i, (wrapper, stream) in enumerate(cases):
        status, n = struct.unpack_from("<iI", reply, pos)
        pos += 8
        out = bytes(reply[pos:pos + n])
        pos += n
        want_status, want = reference(stream, wrapper)
        counts[want_status] = counts.get(want_status, 0) + 1
        if (status, out) != (want_status, want):
            failures += 1
            if failures <= 10:
                print(f"case {i}: wrapper {wrapper}, step {steps[i]}, {len(stream)} bytes "
                      f"{stream[:24].hex()}...: got {status} ({n} bytes), zlib {want_status} "
                      f"({len(want)} bytes)")
    elapsed = time.perf_counter() - start
    print(f"{len(cases)} streams in {elapsed:.1f} s: {counts.get(1, 0)} decoded, "
          f"{counts.get(-3, 0)} rejected -3, {counts.get(-4, 0)} -4, {counts.get(-5, 0)} -5; "
          f"{failures} differ from zlib")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
