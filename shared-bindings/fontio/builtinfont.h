#pragma once
// fontio.BuiltinFont and fontio.Glyph.

#include <cstdint>

#include "py/obj.h"
#include "py/objnamedtuple.h"
#include "shared-module/fontio/builtinfont.h"

extern const nb_obj_type_def_t<1> fontio_builtinfont_type;
// Glyph(bitmap, tile_index, width, height, dx, dy, shift_x, shift_y).
extern const nb_obj_namedtuple_type_def_t<8> fontio_glyph_type;

// The font's glyph bitmap (read-only).
nb_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self);
// The Glyph of codepoint, or None when the font has none. Raises MemoryError.
nb_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self,
                                                 nb_int_t codepoint);
