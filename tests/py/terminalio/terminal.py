# The terminal over a 10 x 4 grid of the built-in font, checked on its tile indices: placing,
# wrapping, scrolling, control characters, escape sequences, the status line and bad input.
import displayio
import terminalio

FONT = terminalio.FONT
W, H = 10, 4


def grid(w=W, h=H):
    return displayio.TileGrid(FONT.bitmap, pixel_shader=displayio.Palette(2), width=w, height=h,
                              tile_width=6, tile_height=12)


def text(g, y):
    return "".join(chr(g[x, y] + 32) for x in range(g.width))


def show(label, t, g, bar=None):
    rows = "|".join(text(g, y) for y in range(g.height))
    extra = " bar=" + repr(text(bar, 0)) if bar is not None else ""
    print(label, (t.cursor_x, t.cursor_y), repr(rows) + extra)


def top(t):
    # Homing shows which cell row is drawn at the top: ESC [ H puts the cursor there.
    x, y = t.cursor_x, t.cursor_y
    t.write(b"\x1b[H")
    row = t.cursor_y
    t.write(b"\x1b[%d;%dH" % (((y - row) % H) + 1, x + 1))
    return row


g = grid()
t = terminalio.Terminal(g, FONT)
show("new", t, g)
print("top", top(t))

# The cursor starts on the bottom line, so the first line feed scrolls.
t.write(b"AB\r\nC")
show("AB CR LF C", t, g)
print("top", top(t))

# Wrapping at the last column moves to the next cell row (and scrolls: it was the bottom line).
t.write(b"\r\n0123456789XY")
show("wrap", t, g)
print("top", top(t))

# More lines than the grid: every new bottom row is blanked, the oldest text is overwritten.
t.write(b"\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5")
show("scroll", t, g)
print("top", top(t))

# Clear screen homes the cursor and shows cell row 0 at the top; H counts from the top line.
t.write(b"\x1b[2J")
show("clear", t, g)
print("top", top(t))
t.write(b"\x1b[3;5HX")
show("3;5H X", t, g)
t.write(b"\x1b[99;99HZ")
show("99;99H Z (clamped, then wrapped)", t, g)

# Erase to the end of the row keeps the cursor; D moves left and stops at column 0.
t.write(b"\x1b[2J" + b"abcdefghij"[:9] + b"\x1b[5D\x1b[K")
show("5D K", t, g)
t.write(b"\x1b[50DQ")
show("50D Q", t, g)
t.write(b"\x1b[0DR")
show("0D R", t, g)

# Control characters: backspace erases nothing, a tab is four spaces, others are ignored.
t.write(b"\x1b[2Jab\x08c\tX\x01\x07\x7fY")
show("BS TAB ctl", t, g)

# Characters the font has no glyph for are skipped without moving the cursor.
t.write(b"\x1b[2J" + "é€a".encode())
show("no glyph", t, g)

# Not this terminal's sequences: ESC [ ? drops only the ESC; ESC x drops the ESC; "m" and the
# like are understood and ignored.
t.write(b"\x1b[2J\x1b[?25l")
show("?25l", t, g)
t.write(b"\x1b[2J\x1bq\x1b[1;31mk\x1b[A")
show("ESC q, m, A", t, g)

# A parameter of more than five digits ends the sequence at its sixth digit, which is then
# ignored with it; the rest is text.
t.write(b"\x1b[2J\x1b[1234567Hz")
show("long parameter", t, g)

# Sequences and characters cut off by the end of a write are dropped; nothing is read beyond.
t.write(b"\x1b[2J")
for part in (b"\x1b[12;", b"\x1b", b"\x1b[", b"\xe2", b"\xe2\x82", b"\xf0\x9f\x90", b"\x80"):
    print("cut", part, t.write(part))
t.write(b"ok")
show("after cut", t, g)
t.write(b"\x1b]0")
t.write(b"P")
show("cut title", t, g)

# The status line: ESC ] 0 ; text ESC \ writes the bar without moving the cursor; the next
# title clears it first; other commands are discarded, and their number saturates.
bar = displayio.TileGrid(FONT.bitmap, pixel_shader=displayio.Palette(2), width=8, height=1,
                         tile_width=6, tile_height=12)
g = grid()
t = terminalio.Terminal(g, FONT, status_bar=bar)
t.write(b"hi")
t.write(b"\x1b]0;Title 1\x1b\\")
show("title", t, g, bar)
t.write(b"\x1b]0;T2\x1b\\!")
show("second title", t, g, bar)
t.write(b"\x1b]2;window\x1b\\\x1b]99999;x\x1b\\\x1b]65536;y\x1b\\")
show("other commands", t, g, bar)
t.write(b"\x1b]0;0123456789AB\x1b\\")
show("long title wraps around the bar", t, g, bar)
t.write(b"\x1b]0;\x1b\\")
show("empty title", t, g, bar)
# Without a status bar a title is simply dropped.
g2 = grid()
t2 = terminalio.Terminal(g2, FONT)
t2.write(b"\x1b]0;gone\x1b\\x")
show("no bar", t2, g2)

# The smallest scroll area, a single column: every character is its own line.
g = grid(1, 2)
t = terminalio.Terminal(g, FONT)
t.write(b"abc")
show("1x2", t, g)

# Arguments.
for args, kw in (((g, FONT), {"status_bar": 5}), ((5, FONT), {}), ((g, "font"), {}),
                 ((grid(1, 1), FONT), {}), ((g,), {})):
    try:
        terminalio.Terminal(*args, **kw)
        print("accepted")
    except (TypeError, ValueError) as e:
        print(type(e).__name__, e)
print(t.write("str is text"), t.cursor_x, t.cursor_y)
