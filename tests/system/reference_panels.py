"""An independent model of what e-paper and memory-LCD panels show for a scene, and a reader
for the PNG files the simulated panels write. Pictures are lists of rows of (r, g, b)."""
import struct
import zlib


def read_png(path):
    """(width, height, rows) of an 8-bit grey, RGB or RGBA PNG without interlacing; grey pixels
    come back as (v, v, v) and alpha is dropped."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    assert depth == 8 and color in (0, 2, 6) and interlace == 0, header
    bpp = {0: 1, 2: 3, 6: 4}[color]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 0xFF
        if bpp == 1:
            rows.append([(v, v, v) for v in line])
        else:
            rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


# ---- Colour arithmetic of the native formats ----------------------------------------------------

def channels(c):
    return c >> 16, (c >> 8) & 0xFF, c & 0xFF


def luma(c):
    r, g, b = channels(c)
    return (19 * r + 182 * g + 54 * b) // 255


def chroma(c):
    return max(channels(c)) - min(channels(c))


def hue(c):
    r, g, b = channels(c)
    mx, ch = max(r, g, b), chroma(c)
    if ch == 0:
        return 0
    if r == mx:
        # Signed division truncating towards zero, then a signed remainder.
        q = int(40 * (g - b) / ch)
        h = q - 240 * int(q / 240)
    elif g == mx:
        h = int(40 * (b - r + 2 * ch) / ch)
    else:
        h = int(40 * (r - g + 4 * ch) / ch)
    return h + 240 if h < 0 else h


def ink_matches(ink, c):
    if chroma(c) <= 16:
        return False
    d = hue(ink) - hue(c)
    return -10 <= d <= 10 or d < -219 or d > 219


def rgb(c):
    return channels(c)


WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def mono(c):
    return WHITE if luma(c) >> 7 else BLACK


def tricolor(ink):
    return lambda c: rgb(ink) if ink_matches(ink, c) else mono(c)


def fourcolor(ink, ink2):
    def shade(c):
        if ink_matches(ink2, c):
            return rgb(ink2)
        if ink_matches(ink, c):
            return rgb(ink)
        return mono(c)
    return shade


def gray(c):
    level = (luma(c) >> 6) * 85
    return (level, level, level)


def eight_colors(c):
    """The colour memory LCD: one bit each of red, green and blue."""
    r, g, b = channels(c)
    return (255 if r >> 7 else 0, 255 if g >> 7 else 0, 255 if b >> 7 else 0)


SEVEN_INKS = [BLACK, WHITE, (0, 255, 0), (0, 0, 255), (255, 0, 0), (255, 255, 0), (255, 128, 0)]


SIX_INKS = [BLACK, WHITE, (255, 255, 0), (255, 0, 0), WHITE, (0, 0, 255), (0, 255, 0)]


def six_colors(c):
    if chroma(c) < 64:
        return SIX_INKS[luma(c) >> 7]
    h = hue(c)
    for top, index in ((9, 3), (62, 2), (126, 6), (211, 5), (239, 3)):
        if h <= top:
            return SIX_INKS[index]


def seven_colors(c):
    if chroma(c) < 64:
        return SEVEN_INKS[luma(c) >> 7]
    h = hue(c)
    for top, index in ((9, 4), (30, 6), (62, 5), (126, 2), (211, 3), (239, 4)):
        if h <= top:
            return SEVEN_INKS[index]


# ---- Scenes ------------------------------------------------------------------------------------

# The scene a test program builds on the board, as board code. It expects `display`, `W`, `H`
# and the colours BG and INKS (a list of four colours for palette entries 1-4; entry 0 is
# transparent).
SCENE_CODE = """
import displayio
def build_scene(display, W, H, BG, INKS):
    g = displayio.Group()
    bg = displayio.Bitmap(W, H, 1)
    bgp = displayio.Palette(1)
    bgp[0] = BG
    g.append(displayio.TileGrid(bg, pixel_shader=bgp))
    bmp = displayio.Bitmap(10, 6, 5)
    for y in range(6):
        for x in range(10):
            bmp[x, y] = (x + y) % 5
    pal = displayio.Palette(5)
    pal[0] = 0x00FF00
    pal.make_transparent(0)
    for i, c in enumerate(INKS):
        pal[i + 1] = c
    g.append(displayio.TileGrid(bmp, pixel_shader=pal, x=3, y=2))
    sub = displayio.Group(scale=2, x=W - 24, y=H - 14)
    sub.append(displayio.TileGrid(bmp, pixel_shader=pal))
    g.append(sub)
    display.root_group = g
    return g
"""

# Board code: attempt(what, f) calls f and prints what with "no error" or the exception's type
# and message.
ATTEMPT_CODE = """
def attempt(what, f):
    try:
        f()
        print(what, "no error")
    except Exception as e:
        print(what, type(e).__name__, e)
"""


def scene(width, height, bg, inks, small=(3, 2), big=None):
    """The logical picture of SCENE_CODE as colour words, rows top first; `small` and `big` are
    where the bitmap and the scaled group stand (the scaled group's default is the code's)."""
    pic = [[bg] * width for _ in range(height)]
    bx, by = big if big is not None else (width - 24, height - 14)

    def put(x, y, c):
        if 0 <= x < width and 0 <= y < height:
            pic[y][x] = c

    for y in range(6):
        for x in range(10):
            v = (x + y) % 5
            if v == 0:
                continue  # transparent: the background shows
            put(small[0] + x, small[1] + y, inks[v - 1])
            for dy in range(2):
                for dx in range(2):
                    put(bx + 2 * x + dx, by + 2 * y + dy, inks[v - 1])
    return pic


def rotate(pic, rotation):
    """The logical picture as the panel's memory holds it for a display turned by `rotation`
    degrees clockwise."""
    h, w = len(pic), len(pic[0])
    if rotation == 0:
        return pic
    if rotation == 180:
        return [row[::-1] for row in pic[::-1]]
    if rotation == 90:
        # Native (nx, ny) shows logical (ny, h - 1 - nx).
        return [[pic[h - 1 - nx][ny] for nx in range(h)] for ny in range(w)]
    if rotation == 270:
        return [[pic[nx][w - 1 - ny] for nx in range(h)] for ny in range(w)]
    raise ValueError(rotation)


def shade(pic, convert):
    return [[convert(c) for c in row] for row in pic]


def differences(got, want, limit=5):
    """A few of the pixels where two pictures differ, as text; empty when they are equal."""
    if len(got) != len(want) or len(got[0]) != len(want[0]):
        return "size %dx%d, expected %dx%d" % (len(got[0]), len(got), len(want[0]), len(want))
    out = []
    count = 0
    for y, (g_row, w_row) in enumerate(zip(got, want)):
        for x, (g, w) in enumerate(zip(g_row, w_row)):
            if g != w:
                count += 1
                if len(out) < limit:
                    out.append("(%d,%d) %s != %s" % (x, y, g, w))
    return "" if count == 0 else "%d pixels differ: %s" % (count, "; ".join(out))
