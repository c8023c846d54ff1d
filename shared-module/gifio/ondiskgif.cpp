// GIF playback: the decoder's file and draw functions over a stream and the owned bitmap.

#include "shared-bindings/gifio/ondiskgif.h"

#include <cstring>

#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/bitmap.h"
#include "shared-bindings/displayio/palette.h"

static int32_t file_read(void *user, uint8_t *buffer, int32_t len) {
    gifio_ondiskgif_t *self = static_cast<gifio_ondiskgif_t *>(user);
    if (len <= 0) {
        return 0;
    }
    int err = 0;
    nb_uint_t got = nb_stream_rw(self->file, buffer, nb_uint_t(len), &err, NB_STREAM_RW_READ);
    if (err != 0) {
        nb_raise_OSError(NB_EIO);
    }
    return int32_t(got);
}

static bool file_seek(void *user, int32_t pos) {
    gifio_ondiskgif_t *self = static_cast<gifio_ondiskgif_t *>(user);
    int err = 0;
    return nb_stream_seek(self->file, pos, NB_SEEK_SET, &err) != NB_STREAM_ERROR;
}

// Loads the decoder's 24-bit colours into the palette, all opaque but the transparent index.
static void load_palette(gifio_ondiskgif_t *self, const gif_draw_t *line) {
    const uint8_t *rgb = static_cast<const uint8_t *>(line->palette);
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        common_hal_displayio_palette_set_color(self->palette, i, c);
        common_hal_displayio_palette_set_transparent(self->palette, i, false);
    }
    if (line->has_transparent) {
        common_hal_displayio_palette_set_transparent(self->palette, line->transparent, true);
    }
}

static void draw_line(const gif_draw_t *line) {
    gifio_ondiskgif_t *self = static_cast<gifio_ondiskgif_t *>(line->user);
    displayio_bitmap_t *bitmap = self->bitmap;
    // The decoder clips to the canvas, which is the bitmap's size; check once more all the same.
    if (bitmap->data == nullptr || line->y >= bitmap->height || line->x >= bitmap->width) {
        return;
    }
    uint32_t width = line->width;
    if (width > uint32_t(bitmap->width - line->x)) {
        width = bitmap->width - line->x;
    }
    bool skip = line->kind == GIF_LINE_FRAME && line->has_transparent;
    uint8_t transparent = line->transparent;
    const uint8_t *src = line->pixels;
    uint32_t *row = bitmap->data + uint32_t(line->y) * bitmap->stride;
    if (self->palette != nullptr) {
        // The palette follows the colours of the lines being drawn (restore lines, then the
        // frame's own), loaded once for each.
        if (self->palette_at != line->kind + 1) {
            self->palette_at = uint8_t(line->kind + 1);
            load_palette(self, line);
        }
        // The first frame is stored whole; later ones keep what shows through them.
        skip = skip && !line->first_frame;
        uint8_t *dst = reinterpret_cast<uint8_t *>(row) + line->x;
        for (uint32_t i = 0; i < width; i++) {
            if (!(skip && src[i] == transparent)) {
                dst[i] = src[i];
            }
        }
        return;
    }
    const uint8_t *colours = static_cast<const uint8_t *>(line->palette);
    uint16_t *dst = reinterpret_cast<uint16_t *>(row) + line->x;
    for (uint32_t i = 0; i < width; i++) {
        uint8_t index = src[i];
        if (skip && index == transparent) {
            continue;
        }
        // High byte first in memory: the RGB565_SWAPPED layout on any processor.
        uint16_t v;
        memcpy(&v, colours + 2 * index, 2);
        dst[i] = v;
    }
}

// Keeps the bitmap's values in a rectangle before a "restore to previous" frame covers it, and
// puts them back before the next frame.
static void keep_area(void *user, gif_area_op op, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    gifio_ondiskgif_t *self = static_cast<gifio_ondiskgif_t *>(user);
    displayio_bitmap_t *bitmap = self->bitmap;
    uint32_t bytes = bitmap->bits_per_value / 8;
    uint32_t row = uint32_t(w) * bytes;
    // The decoder clips to the canvas and to the largest area it announced; check all the same.
    if (bitmap->data == nullptr || self->saved == nullptr || uint32_t(x) + w > bitmap->width ||
        uint32_t(y) + h > bitmap->height || row * h > self->saved_bytes) {
        return;
    }
    for (uint32_t i = 0; i < h; i++) {
        uint8_t *values = reinterpret_cast<uint8_t *>(bitmap->data + (y + i) * bitmap->stride) +
                          uint32_t(x) * bytes;
        uint8_t *kept = self->saved + i * row;
        if (op == GIF_AREA_SAVE) {
            memcpy(kept, values, row);
        } else {
            memcpy(values, kept, row);
        }
    }
}

void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, nb_obj_t file, bool own_file,
                                          bool use_palette) {
    self->file = file;
    self->own_file = own_file;
    int err = 0;
    nb_uint_t size = nb_stream_seek(file, 0, NB_SEEK_END, &err);
    if (size == NB_STREAM_ERROR || nb_stream_seek(file, 0, NB_SEEK_SET, &err) == NB_STREAM_ERROR) {
        nb_raise_OSError(NB_EIO);
    }
    gif_result r = gif_open(&self->gif, file_read, file_seek, draw_line, self,
                            size > INT32_MAX ? INT32_MAX : int32_t(size),
                            use_palette ? GIF_PALETTE_RGB888 : GIF_PALETTE_RGB565_SWAPPED);
    // Bitmaps and their dirty areas hold signed 16-bit coordinates.
    bool too_tall = r == GIF_OK && self->gif.height > 32767;
    if (r != GIF_OK || too_tall) {
        // A file opened here is not left open by a refusal.
        self->file = NB_OBJ_NULL;
        if (own_file) {
            nb_stream_close(file);
        }
        if (r == GIF_TOO_WIDE) {
            nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be <= %d"), unsigned(NB_QSTR_width),
                                     int(GIF_MAX_WIDTH));
        }
        if (too_tall) {
            nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be <= %d"), unsigned(NB_QSTR_height),
                                     32767);
        }
        nb_arg_error_invalid(NB_QSTR_file);
    }
    gif_info_t info;
    gif_get_info(&self->gif, &info); // a file without frames plays nothing
    self->duration = info.duration;
    self->frame_count = info.frame_count;
    self->min_delay = info.min_delay;
    self->max_delay = info.max_delay;

    displayio_bitmap_t *bitmap = nb_obj_malloc<displayio_bitmap_t>(&displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bitmap, self->gif.width, self->gif.height,
                                          use_palette ? 8 : 16);
    self->bitmap = bitmap;
    if (use_palette) {
        displayio_palette_t *palette = nb_obj_malloc<displayio_palette_t>(&displayio_palette_type);
        common_hal_displayio_palette_construct(palette, 256, false);
        self->palette = palette;
    }
    if (info.max_saved_area > 0) {
        // At most the canvas's size (320 x 32767 values of 2 bytes: no overflow).
        uint32_t bytes = uint32_t(info.max_saved_area) * (use_palette ? 1 : 2);
        self->saved = static_cast<uint8_t *>(m_malloc_maybe_without_collect(bytes));
        if (self->saved == nullptr) {
            common_hal_gifio_ondiskgif_deinit(self);
            m_malloc_fail(bytes);
        }
        self->saved_bytes = bytes;
        self->gif.area = keep_area;
    }
}

void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self) {
    if (self->file == NB_OBJ_NULL) {
        return;
    }
    nb_obj_t file = self->file;
    self->file = NB_OBJ_NULL;
    if (self->bitmap != nullptr) {
        common_hal_displayio_bitmap_deinit(self->bitmap);
    }
    m_free(self->saved);
    self->saved = nullptr;
    self->saved_bytes = 0;
    self->gif.area = nullptr;
    if (self->own_file) {
        nb_stream_close(file);
    }
}

bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self) {
    return self->file == NB_OBJ_NULL;
}

int32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self) {
    int32_t delay = 0;
    self->palette_at = 0;
    gif_result r = gif_play_frame(&self->gif, &delay);
    if (r == GIF_OK || r == GIF_BAD_DATA) {
        displayio_area_t all = {0, 0, int16_t(self->bitmap->width), int16_t(self->bitmap->height),
                                nullptr};
        displayio_bitmap_set_dirty_area(self->bitmap, &all);
    }
    return delay;
}
