#pragma once
// OnDiskGif: an animated GIF file played frame by frame into a bitmap the object owns. The
// decoder's whole state lives inside the object, and the store for the canvas under "restore to
// previous" frames is taken when the file is opened, so playing allocates nothing.

#include <cstdint>

#include "lib/gif/gif.h"
#include "py/obj.h"
#include "shared-module/displayio/bitmap.h"
#include "shared-module/displayio/palette.h"

struct gifio_ondiskgif_t {
    nb_obj_base_t base;
    nb_obj_t file;                // the open binary stream; null after deinit
    displayio_bitmap_t *bitmap;   // canvas: 16-bit RGB565_SWAPPED, or 8-bit with the palette
    displayio_palette_t *palette; // with use_palette, else null
    int32_t duration, frame_count, min_delay, max_delay; // ms and count, read at opening
    bool own_file;                                       // opened from a path: closed by deinit
    uint8_t palette_at; // line kind (plus one) for which the palette was last loaded this frame
    // The bitmap's values under the last "restore to previous" frame, row after row: room for the
    // largest such frame of the file; null when it has none.
    uint8_t *saved;
    uint32_t saved_bytes;
    gif_t gif;
};
