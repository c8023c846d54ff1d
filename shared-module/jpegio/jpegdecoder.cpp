// JPEG decoding into bitmaps: the decoder's input over buffers and streams, and each delivered
// block copied into the target with its own row pitch.

#include "shared-bindings/jpegio/jpegdecoder.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"

static jpegio_jpegdecoder_obj *owner(jpeg_decoder_t *jd) {
    return static_cast<jpegio_jpegdecoder_obj *>(jd->device);
}

static size_t input(jpeg_decoder_t *jd, uint8_t *buffer, size_t len) {
    jpegio_jpegdecoder_obj *self = owner(jd);
    if (self->source_is_buffer) {
        // The buffer is looked up on every call: between two calls nothing runs that could
        // resize it, but the object stays the program's.
        nb_buffer_info_t info;
        nb_get_buffer_raise(self->source, &info, NB_BUFFER_READ);
        size_t left = info.len > self->buffer_pos ? info.len - self->buffer_pos : 0;
        size_t n = len < left ? len : left;
        if (buffer != nullptr) {
            memcpy(buffer, static_cast<const uint8_t *>(info.buf) + self->buffer_pos, n);
        }
        self->buffer_pos += uint32_t(n);
        return n;
    }
    int err = 0;
    if (buffer != nullptr) {
        nb_uint_t got = nb_stream_rw(self->source, buffer, len, &err, NB_STREAM_RW_READ);
        if (err != 0) {
            nb_raise_OSError(err);
        }
        return got;
    }
    // Skips are read and dropped in pieces, up to the end of the stream.
    uint8_t chunk[512];
    size_t done = 0;
    while (done < len) {
        size_t want = len - done < sizeof(chunk) ? len - done : sizeof(chunk);
        nb_uint_t got = nb_stream_rw(self->source, chunk, want, &err, NB_STREAM_RW_READ);
        if (err != 0) {
            nb_raise_OSError(err);
        }
        done += got;
        if (got < want) {
            break;
        }
    }
    return done;
}

// Copies the part of a block inside the clip rectangle to the bitmap. Blocks wholly outside
// the clip are skipped.
static bool output(jpeg_decoder_t *jd, const uint8_t *pixels, const jpeg_rect_t *rect) {
    jpegio_jpegdecoder_obj *self = owner(jd);
    displayio_bitmap_t *bitmap = self->dest;
    const jpegio_rect_t &lim = self->lim;
    int32_t pitch = int32_t(rect->right) - rect->left + 1;
    int32_t x0 = rect->left > lim.x1 ? rect->left : lim.x1;
    int32_t x1 = rect->right + 1 < lim.x2 ? rect->right + 1 : lim.x2;
    int32_t y0 = rect->top > lim.y1 ? rect->top : lim.y1;
    int32_t y1 = rect->bottom + 1 < lim.y2 ? rect->bottom + 1 : lim.y2;
    if (x0 >= x1 || y0 >= y1 || bitmap->data == nullptr) {
        return true;
    }
    for (int32_t iy = y0; iy < y1; iy++) {
        int32_t dy = self->y + iy - lim.y1;
        if (dy >= bitmap->height) {
            break;
        }
        uint16_t *row = reinterpret_cast<uint16_t *>(bitmap->data + uint32_t(dy) * bitmap->stride);
        const uint8_t *src = pixels + 2 * ((iy - rect->top) * pitch + (x0 - rect->left));
        for (int32_t ix = x0; ix < x1; ix++, src += 2) {
            int32_t dx = self->x + ix - lim.x1;
            if (dx >= bitmap->width) {
                break;
            }
            // High byte first in memory, the RGB565_SWAPPED layout, on any processor.
            uint16_t v;
            memcpy(&v, src, 2);
            if (!self->skip_source_index_none && v == self->skip_source_index) {
                continue;
            }
            if (!self->skip_dest_index_none && row[dx] == self->skip_dest_index) {
                continue;
            }
            row[dx] = v;
        }
    }
    return true;
}

[[noreturn]] static void raise_result(jpeg_result r) {
    switch (r) {
    case JPEG_INTERRUPTED:
        nb_raise_RuntimeError(NB_ERROR_TEXT("Interrupted by output function"));
    case JPEG_INPUT_ERROR:
        nb_raise_RuntimeError(NB_ERROR_TEXT("Device error or wrong termination of input stream"));
    case JPEG_POOL_TOO_SMALL:
        nb_raise_RuntimeError(NB_ERROR_TEXT("Insufficient memory pool for the image"));
    case JPEG_PARAMETER:
        nb_raise_RuntimeError(NB_ERROR_TEXT("Parameter error"));
    case JPEG_FORMAT:
        nb_raise_RuntimeError(NB_ERROR_TEXT("Data format error (may be broken data)"));
    case JPEG_UNSUPPORTED:
        nb_raise_RuntimeError(NB_ERROR_TEXT("Right format but not supported"));
    case JPEG_NOT_BASELINE:
        nb_raise_RuntimeError(NB_ERROR_TEXT("Unsupported JPEG (may be progressive)"));
    default:
        nb_raise_msg(&nb_type_RuntimeError, nullptr);
    }
}

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj *self) {
    self->data_obj = NB_OBJ_NULL;
    self->source = NB_OBJ_NULL;
}

void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_obj *self, nb_obj_t source,
                                        bool is_buffer, uint16_t *width, uint16_t *height) {
    // Dropped until the headers are read, so a failure (or a raise from the source) leaves
    // the decoder without one.
    self->data_obj = NB_OBJ_NULL;
    self->source = source;
    self->source_is_buffer = is_buffer;
    self->buffer_pos = 0;
    jpeg_result r =
        jpeg_prepare(&self->decoder, input, self->workspace, sizeof(self->workspace), self);
    if (r != JPEG_OK) {
        self->source = NB_OBJ_NULL;
        raise_result(r);
    }
    self->data_obj = source;
    *width = self->decoder.width;
    *height = self->decoder.height;
}

bool common_hal_jpegio_jpegdecoder_scaled_size(jpegio_jpegdecoder_obj *self, uint8_t scale,
                                               int32_t *width, int32_t *height) {
    if (self->data_obj == NB_OBJ_NULL) {
        return false;
    }
    int32_t round = (1 << scale) - 1;
    *width = (int32_t(self->decoder.width) + round) >> scale;
    *height = (int32_t(self->decoder.height) + round) >> scale;
    return true;
}

void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_obj *self, displayio_bitmap_t *bitmap,
                                          uint8_t scale, int16_t x, int16_t y,
                                          const jpegio_rect_t *lim, bool skip_source_none,
                                          uint32_t skip_source_index, bool skip_dest_none,
                                          uint32_t skip_dest_index) {
    self->dest = bitmap;
    self->x = uint16_t(x);
    self->y = uint16_t(y);
    self->lim = *lim;
    self->scale = scale;
    self->skip_source_index_none = skip_source_none;
    self->skip_source_index = skip_source_index;
    self->skip_dest_index_none = skip_dest_none;
    self->skip_dest_index = skip_dest_index;
    // The area the clip lands on, marked first: a read-only bitmap is refused before decoding.
    int32_t x2 = int32_t(x) + (lim->x2 - lim->x1), y2 = int32_t(y) + (lim->y2 - lim->y1);
    displayio_area_t area = {x, y, int16_t(x2 < bitmap->width ? x2 : bitmap->width),
                             int16_t(y2 < bitmap->height ? y2 : bitmap->height), nullptr};
    if (area.x1 < area.x2 && area.y1 < area.y2) {
        displayio_bitmap_set_dirty_area(bitmap, &area);
    } else if (bitmap->read_only) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Read-only"));
    }
    self->data_obj = NB_OBJ_NULL; // a further decoding needs a new open, whatever happens
    jpeg_result r = jpeg_decompress(&self->decoder, output, scale);
    self->source = NB_OBJ_NULL;
    self->dest = nullptr;
    if (r != JPEG_OK && r != JPEG_INTERRUPTED) {
        raise_result(r);
    }
}
