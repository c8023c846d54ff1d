#pragma once
// displayio.Bitmap and the operations other parts of the display framework use on bitmaps.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bitmap.h"

extern const nb_obj_type_def_t<4> displayio_bitmap_type;

// Zeroed storage of width x height values of bits_per_value bits (1, 2, 4, 8, 16 or 32), the
// whole bitmap dirty. Raises MemoryError.
void common_hal_displayio_bitmap_construct(displayio_bitmap_t *self, uint32_t width,
                                           uint32_t height, uint32_t bits_per_value);
// As above over the caller's words when data is non-null (never freed by the bitmap). Raises
// NotImplementedError "Invalid bits per value" for bits above 8 other than 16 and 32.
void common_hal_displayio_bitmap_construct_from_buffer(displayio_bitmap_t *self, uint32_t width,
                                                       uint32_t height, uint32_t bits_per_value,
                                                       uint32_t *data, bool read_only);
// Frees storage the bitmap allocated; afterwards it reads 0 and ignores writes. Raises
// RuntimeError "Read-only" on a read-only bitmap; storage lent by its owner is left as it is.
void common_hal_displayio_bitmap_deinit(displayio_bitmap_t *self);
bool common_hal_displayio_bitmap_deinited(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_width(displayio_bitmap_t *self);
uint16_t common_hal_displayio_bitmap_get_height(displayio_bitmap_t *self);
uint32_t common_hal_displayio_bitmap_get_bits_per_value(displayio_bitmap_t *self);
// The value at (x, y); 0 outside the bitmap.
uint32_t common_hal_displayio_bitmap_get_pixel(displayio_bitmap_t *self, int16_t x, int16_t y);
// Marks (x, y) dirty and stores v there. Raises RuntimeError "Read-only".
void common_hal_displayio_bitmap_set_pixel(displayio_bitmap_t *self, int16_t x, int16_t y,
                                           uint32_t v);
// Stores value in every position, the whole bitmap dirty. Raises RuntimeError "Read-only".
void common_hal_displayio_bitmap_fill(displayio_bitmap_t *self, uint32_t value);
// Marks area dirty (any corner order; clipped to the bitmap). Raises RuntimeError "Read-only".
void common_hal_displayio_bitmap_dirty(displayio_bitmap_t *self, const displayio_area_t *area);
