#pragma once
// jpegio.JpegDecoder and the operations behind it.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/jpegio/jpegdecoder.h"

extern const nb_obj_type_def_t<2> jpegio_jpegdecoder_type;

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj *self);
// Reads the headers of source (a binary stream, or a buffer when is_buffer) and keeps it open;
// stores the full image size. On failure the source is dropped and RuntimeError raised with
// the decoder's reason (OSError for a stream's own error).
void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_obj *self, nb_obj_t source,
                                        bool is_buffer, uint16_t *width, uint16_t *height);
// The open image's size at 1 / 2**scale (rounded up); false when no image is open.
bool common_hal_jpegio_jpegdecoder_scaled_size(jpegio_jpegdecoder_obj *self, uint8_t scale,
                                               int32_t *width, int32_t *height);
// Decodes the open image at 1 / 2**scale into bitmap (16 bits per value, checked by the caller):
// the clip rectangle lim of the scaled image lands at (x, y), pixels outside the bitmap and those
// the skip indices name are left. The source is dropped afterwards in every case. Raises
// RuntimeError with the decoder's reason, OSError for a stream's error, RuntimeError "Read-only".
void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_obj *self, displayio_bitmap_t *bitmap,
                                          uint8_t scale, int16_t x, int16_t y,
                                          const jpegio_rect_t *lim, bool skip_source_none,
                                          uint32_t skip_source_index, bool skip_dest_none,
                                          uint32_t skip_dest_index);
