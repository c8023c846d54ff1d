#pragma once
// gifio.GifWriter and the operations behind it.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/bitmap.h"
#include "shared-module/gifio/gifwriter.h"

extern const nb_obj_type_def_t<2> gifio_gifwriter_type;

// Starts a GIF of width x height (1-65535 each, checked by the caller) in colorspace (RGB565,
// BGR565, their swapped forms, or L8) on the binary stream file, and writes the header. Raises
// MemoryError when a frame's buffer cannot be had, OSError for a stream error.
void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, nb_obj_t file, bool own_file,
                                          uint32_t width, uint32_t height, uint8_t colorspace,
                                          bool loop, bool dither);
// Appends one frame shown for delay_cs hundredths of a second (0: no control block). Pixels come
// from bitmap when non-null (its size and depth must match: ValueError "bitmap size and depth
// must match"), else from the len bytes at buf (too few: IndexError "index out of range").
// Raises OSError for a stream error met now or earlier.
void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *buf, size_t len,
                                          displayio_bitmap_t *bitmap, uint16_t delay_cs);
// Writes the trailer and closes (own file) or flushes the stream; then raises OSError for any
// stream error seen. Does nothing once closed.
void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self);
