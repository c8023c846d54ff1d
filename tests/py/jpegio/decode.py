# JpegDecoder: sources of every kind, scaling, the clip rectangle and destination offset, skip
# indices, refused arguments, and broken or unsupported files.
import io

import displayio
import jpegio
import storage

# 64 x 64, four quadrants: red, green / blue, white (4:4:4, quality 95).
QUAD = bytes.fromhex(
    'ffd8ffe000104a46494600010100000100010000ffdb0043000201010101010201010102020202020403020202'
    '020504040304060506060605060606070908060709070606080b08090a0a0a0a0a06080b0c0b0a0c090a0a0aff'
    'db004301020202020202050303050a0706070a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a'
    '0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0affc00011080040004003011100021101031101ffc400'
    '1f0000010501010101010100000000000000000102030405060708090a0bffc400b51000020103030204030505'
    '04040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a'
    '161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475'
    '767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6'
    'c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffc4001f0100030101010101'
    '010101010000000000000102030405060708090a0bffc400b51100020102040403040705040400010277000102'
    '031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a26'
    '2728292a35363738393a434445464748494a535455565758595a636465666768696a737475767778797a828384'
    '85868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4'
    'd5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03010002110311003f00f8bebf94cff7f0'
    '2800a002803f4a2bf96cff008570a002800a00fcd7afea43feea02800a002803f4a2bf96cff8570a002800a00f'
    'cd7afea43feea02800a002803f4a2bf96cff008570a002800a00fcd7afea43feea02800a002803f4a2bf96cff8'
    '570a002800a00fc1baff00b4c3fd580a002800a00fee22bfc033f540a002800a00fe1debfdfc3f2b0a002800a0'
    '0fee22bfc033f540a002800a00fe1debfdfc3f2b0a002800a00fee22bfc033f540a002800a00fe1debfdfc3f2b'
    '0a002800a00fee22bfc033f540a002800a00ffd9')
# 16 x 16 progressive.
PROGRESSIVE = bytes.fromhex(
    'ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b'
    '0c1912130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ff'
    'db0043010909090c0b0c180d0d1832211c21323232323232323232323232323232323232323232323232323232'
    '3232323232323232323232323232323232323232323232ffc20011080010001003012200021101031101ffc400'
    '1500010100000000000000000000000000000006ffc40014010100000000000000000000000000000002ffda00'
    '0c03010002100310000001880c7fffc40014100100000000000000000000000000000020ffda00080101000105'
    '021fffc40014110100000000000000000000000000000000ffda0008010301013f017fffc40014110100000000'
    '000000000000000000000000ffda0008010201013f017fffc40014100100000000000000000000000000000020'
    'ffda0008010100063f021fffc40014100100000000000000000000000000000020ffda0008010100013f211fff'
    'da000c0301000200030000001007ffc40014110100000000000000000000000000000000ffda0008010301013f'
    '107fffc40014110100000000000000000000000000000000ffda0008010201013f107fffc40014100100000000'
    '000000000000000000000020ffda0008010100013f101fffd9')

RED, GREEN, BLUE, WHITE = 0x00F8, 0xE007, 0x1F00, 0xFFFF  # RGB565 with bytes exchanged


def show(f):
    try:
        r = f()
        print(r if r is not None else "ok")
    except OSError as e:
        print("OSError", e.errno)
    except Exception as e:
        print(type(e).__name__, e)


def near(v, want):
    # Within two steps a channel of the colour (decoded values of flat areas are close).
    v = (v >> 8) | ((v & 255) << 8)
    w = (want >> 8) | ((want & 255) << 8)
    return (abs((v >> 11) - (w >> 11)) <= 2 and abs(((v >> 5) & 63) - ((w >> 5) & 63)) <= 2
            and abs((v & 31) - (w & 31)) <= 2)


def colours(bm, points):
    names = []
    for x, y in points:
        v = bm[x, y]
        for name, c in (("R", RED), ("G", GREEN), ("B", BLUE), ("W", WHITE)):
            if near(v, c):
                names.append(name)
                break
        else:
            names.append(hex(v))
    return " ".join(names)


d = jpegio.JpegDecoder()
print(d.open(QUAD))
bm = displayio.Bitmap(64, 64, 65536)
d.decode(bm)
print(colours(bm, [(0, 0), (63, 0), (0, 63), (63, 63), (31, 31), (32, 32)]))

# Scale 1 of a 64 x 64 image fills 32 x 32; the rest of the bitmap is left.
for scale in (1, 2, 3):
    bm.fill(0x1234)
    d.open(io.BytesIO(QUAD))
    d.decode(bm, scale=scale)
    n = 64 >> scale
    print(scale, colours(bm, [(0, 0), (n - 1, n - 1)]), hex(bm[n, n - 1]), hex(bm[n - 1, n]))

# A clip of the image placed at (x, y): only the clip's pixels land, at the offset.
bm.fill(0x1234)
d.open(QUAD)
d.decode(bm, 0, 10, 20, 30, 30, 40, 40)
print(colours(bm, [(10, 20), (11, 21), (12, 22), (19, 29)]), hex(bm[9, 20]), hex(bm[20, 30]),
      hex(bm[10, 19]))
# A clip past the bitmap's edge, and an image larger than the bitmap.
small = displayio.Bitmap(20, 10, 65536)
d.open(QUAD)
d.decode(small, x=15, y=5, x1=30, y1=30)
print(colours(small, [(15, 5), (16, 6), (19, 9)]), hex(small[14, 5]))
d.open(QUAD)
d.decode(small)
print(colours(small, [(0, 0), (19, 9)]))

# Skip indices: the source's white and the destination's marker are left alone.
bm.fill(0)
bm[40, 40] = 7
d.open(QUAD)
d.decode(bm, skip_source_index=WHITE, skip_dest_index=7)
print(colours(bm, [(0, 0), (33, 33)]), hex(bm[40, 40]))

# One decoding per open; decode needs an open image.
show(lambda: d.decode(bm))
show(lambda: jpegio.JpegDecoder().decode(bm))

# Files by path and open files.
storage.remount("/", readonly=False)
with open("/q.jpg", "wb") as f:
    f.write(QUAD)
print(d.open("/q.jpg"))
d.decode(bm, scale=3)
with open("/q.jpg", "rb") as f:
    print(d.open(f))

# Refused arguments.
d.open(QUAD)
show(lambda: d.decode(bm, scale=4))
show(lambda: d.decode(bm, scale=-1))
show(lambda: d.decode(bm, x=65))
show(lambda: d.decode(bm, y=-1))
show(lambda: d.decode(bm, x1=10, x2=5))
show(lambda: d.decode(bm, x2=65))
show(lambda: d.decode(bm, scale=1, y2=33))
show(lambda: d.decode(displayio.Bitmap(4, 4, 256)))
show(lambda: d.decode("bitmap"))
show(lambda: d.open(42))
show(lambda: d.open(io.StringIO("text")))
show(lambda: d.open("/missing.jpg"))
show(lambda: jpegio.JpegDecoder(1))
print(d.open(QUAD))  # still open after refused decodes

# Broken, cut and unsupported files; a failed open leaves no image open.
show(lambda: d.open(PROGRESSIVE))
show(lambda: d.decode(bm))
show(lambda: d.open(b"not a jpeg at all"))
show(lambda: d.open(QUAD[:100]))
# Without its end marker the file still decodes; cut inside the scan, the headers open and
# the decoding fails.
for cut in (len(QUAD) - 2, 700):
    print(d.open(QUAD[:cut]))
    show(lambda: d.decode(bm))
broken = bytearray(QUAD)
for i in range(400, 800, 7):
    broken[i] ^= 0x5A
results = set()
try:
    d.open(bytes(broken))
    d.decode(bm)
    results.add("decoded")
except RuntimeError as e:
    results.add(str(e))
print(sorted(results))
