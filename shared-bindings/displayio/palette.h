#pragma once
// displayio.Palette. Indices passed here are checked by the caller.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/palette.h"

extern const nb_obj_type_def_t<5> displayio_palette_type;

// color_count black, opaque entries. Raises MemoryError.
void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count,
                                            bool dither);
// Stores color (0xRRGGBB) at index; a different colour drops the entry's cached native colour
// and marks the palette changed.
void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index,
                                            uint32_t color);
uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index);
uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self);
void common_hal_displayio_palette_set_transparent(displayio_palette_t *self, uint32_t index,
                                                  bool transparent);
bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index);
void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither);
bool common_hal_displayio_palette_get_dither(displayio_palette_t *self);
