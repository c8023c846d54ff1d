#pragma once
// The built-in 6 x 12 font: 95 glyphs (ASCII 32 to 126) side by side in a 570 x 12 bitmap of
// 1 bit per value, in static storage (it serves every run and the console).

#include "shared-module/displayio/bitmap.h"
#include "shared-module/fontio/builtinfont.h"

// terminalio.FONT and its bitmap. Both are in RAM so that they are ordinary objects; nothing
// writes them (the bitmap is read-only).
extern fontio_builtinfont_t supervisor_terminal_font;
extern displayio_bitmap_t supervisor_terminal_font_bitmap;
