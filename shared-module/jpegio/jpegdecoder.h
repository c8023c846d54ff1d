#pragma once
// JpegDecoder: baseline JPEG data from a file, stream or buffer decoded into a 16-bit bitmap,
// scaled down while decoding and clipped. The decoder's state and its 3,500-byte pool live
// inside the object, so decoding allocates nothing.

#include <cstdint>

#include "lib/jpeg/jpeg.h"
#include "py/obj.h"
#include "shared-module/displayio/bitmap.h"

// A rectangle of image pixels, x2 and y2 exclusive.
struct jpegio_rect_t {
    int16_t x1, y1, x2, y2;
};

struct jpegio_jpegdecoder_obj {
    nb_obj_base_t base;
    jpeg_decoder_t decoder;
    alignas(4) uint8_t workspace[3500]; // the decoder's pool
    nb_obj_t data_obj; // the open source (file, stream or buffer); null when none is open
    nb_obj_t source;   // the source being read (kept through a decoding)
    bool source_is_buffer;
    uint32_t buffer_pos;      // bytes of a buffer source consumed
    displayio_bitmap_t *dest; // target bitmap during decoding
    uint16_t x, y;            // where the clip rectangle's corner lands
    jpegio_rect_t lim;        // clip rectangle in scaled image coordinates
    uint32_t skip_source_index, skip_dest_index;
    bool skip_source_index_none, skip_dest_index_none;
    uint8_t scale;
};
