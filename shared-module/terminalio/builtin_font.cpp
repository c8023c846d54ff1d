// The built-in font's objects over the glyph data generated from font_6x12.txt.

#include "shared-module/terminalio/builtin_font.h"

#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/fontio/builtinfont.h"
#include "terminal_font_generated.h"

#include <bit>

static_assert(std::endian::native == std::endian::little, "glyph words are little-endian");
static_assert(TERMINAL_FONT_WIDTH == 6 && TERMINAL_FONT_HEIGHT == 12 && TERMINAL_FONT_GLYPHS == 95);
static_assert(TERMINAL_FONT_STRIDE == (TERMINAL_FONT_BITMAP_WIDTH + 31) / 32);

constinit displayio_bitmap_t supervisor_terminal_font_bitmap = {
    {&displayio_bitmap_type},
    TERMINAL_FONT_BITMAP_WIDTH,
    TERMINAL_FONT_HEIGHT,
    const_cast<uint32_t *>(terminal_font_data), // never written: read_only
    TERMINAL_FONT_STRIDE,
    1,                     // bits per value
    3,                     // x_shift: 8 values a byte
    7,                     // x_mask
    {0, 0, 0, 0, nullptr}, // nothing dirty
    1,                     // bitmask
    true,                  // read_only
    false,                 // data_alloc
    false,                 // deinited
};

constinit fontio_builtinfont_t supervisor_terminal_font = {
    {&fontio_builtinfont_type},
    &supervisor_terminal_font_bitmap,
    TERMINAL_FONT_WIDTH,
    TERMINAL_FONT_HEIGHT,
    nullptr,
    0,
};
