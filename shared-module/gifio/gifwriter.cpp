// The GIF writer: header with a fixed 128-colour table, frames as uncompressed 7-bit codes.
//
// A clear code starts every run of at most 126 codes, so the reader's table never grows past
// 254 entries and its code width stays 8 bits: each code is one byte and no dictionary is kept.

#include "shared-bindings/gifio/gifwriter.h"

#include <cstring>

#include "py/errno_values.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-module/displayio/colorconverter.h"

namespace {
constexpr uint32_t HEADER_MAX = 13 + 128 * 3 + 19; // 416 bytes
constexpr uint32_t FRAME_FRAMING = 8 + 10 + 1 + 3; // control, descriptor, code size, end
constexpr uint32_t RUN = 126;                      // pixels of one data sub-block

constexpr uint8_t rb_bayer[16] = {0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21};
constexpr uint8_t g_bayer[16] = {0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10};
static_assert(rb_bayer[12] == 63 * 15 / 15 && g_bayer[12] == 31 * 15 / 15);
static_assert(HEADER_MAX == 416);
} // namespace

static void put(gifio_gifwriter_t *self, const void *bytes, size_t n) {
    memcpy(self->data + self->cur, bytes, n);
    self->cur += n;
}

static void put_byte(gifio_gifwriter_t *self, uint8_t b) {
    self->data[self->cur++] = b;
}

static void put_u16(gifio_gifwriter_t *self, uint32_t v) {
    put_byte(self, uint8_t(v));
    put_byte(self, uint8_t(v >> 8));
}

// Writes the buffer out and empties it. A failure, or a stream that takes fewer bytes than it
// was given, is kept as the writer's error (the first one seen); nothing is written after it.
static void flush(gifio_gifwriter_t *self) {
    size_t n = self->cur;
    self->cur = 0;
    if (self->error != 0 || n == 0) {
        return;
    }
    int err = 0;
    nb_uint_t done = nb_stream_rw(self->file, self->data, n, &err, NB_STREAM_RW_WRITE);
    if (err == 0 && done != n) {
        err = NB_EIO;
    }
    self->error = err;
}

static void raise_kept_error(gifio_gifwriter_t *self) {
    if (self->error != 0) {
        nb_raise_OSError(self->error);
    }
}

static uint8_t level(uint32_t v, uint32_t max) {
    return uint8_t((255 * v + max / 2) / max); // floor((255 v + max / 2 + 0.5) / max)
}

void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, nb_obj_t file, bool own_file,
                                          uint32_t width, uint32_t height, uint8_t colorspace,
                                          bool loop, bool dither) {
    self->file = file;
    self->file_proto = nb_get_stream(file);
    self->own_file = own_file;
    self->width = uint16_t(width);
    self->height = uint16_t(height);
    self->colorspace = colorspace;
    self->dither = dither;
    self->byteswap = colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED ||
                     colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    // One frame: framing plus a 128-byte sub-block for every 126 pixels; sized in 64 bits, as
    // 65535 x 65535 pixels make more than 4 GiB.
    uint64_t pixels = uint64_t(width) * height;
    uint64_t size = FRAME_FRAMING + (pixels + RUN - 1) / RUN * (RUN + 2);
    if (size < HEADER_MAX) {
        size = HEADER_MAX;
    }
    if (size > SIZE_MAX / 2) {
        m_malloc_fail(SIZE_MAX);
    }
    self->data = static_cast<uint8_t *>(m_malloc_without_collect(size_t(size)));
    self->size = size_t(size);

    put(self, "GIF89a", 6);
    put_u16(self, width);
    put_u16(self, height);
    put_byte(self, 0xF6); // a global table of 128 entries, 8 bits of colour resolution
    put_byte(self, 0);    // background index
    put_byte(self, 0);    // aspect
    bool bgr = colorspace == DISPLAYIO_COLORSPACE_BGR565 ||
               colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    for (uint32_t i = 0; i < 128; i++) {
        if (colorspace == DISPLAYIO_COLORSPACE_L8) {
            uint8_t v = uint8_t((255 * i + 63) / 127); // floor((255 i + 63.5) / 127)
            put_byte(self, v);
            put_byte(self, v);
            put_byte(self, v);
            continue;
        }
        uint8_t top = level(i >> 5, 3), green = level((i >> 2) & 7, 7), bottom = level(i & 3, 3);
        put_byte(self, bgr ? bottom : top);
        put_byte(self, green);
        put_byte(self, bgr ? top : bottom);
    }
    if (loop) {
        static constexpr uint8_t netscape[19] = {
            0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
        put(self, netscape, sizeof(netscape));
    }
    flush(self);
    raise_kept_error(self);
}

// The colour index of a 16-bit pixel at (x, y).
static inline uint8_t index_of(const gifio_gifwriter_t *self, uint32_t p, uint32_t x, uint32_t y) {
    if (!self->dither) {
        return uint8_t(((p >> 14) << 5) | (((p >> 8) & 7) << 2) | ((p >> 3) & 3));
    }
    int r = int((p >> 8) & 0xF8), g = int((p >> 3) & 0xFC), b = int((p << 3) & 0xFF);
    uint32_t xm = x & 3, ym = y & 3;
    r -= rb_bayer[xm * 4 + ym];
    g -= g_bayer[xm * 4 + ((y + 2) & 3)];
    b -= rb_bayer[((x + 2) & 3) * 4 + ym];
    r = r < 0 ? 0 : r;
    g = g < 0 ? 0 : g;
    b = b < 0 ? 0 : b;
    return uint8_t(((r >> 6) << 5) | ((g >> 5) << 2) | (b >> 6));
}

// Emits one pixel's code, opening a new sub-block (length, clear code) every RUN pixels.
struct encoder {
    gifio_gifwriter_t *w;
    uint32_t left;   // pixels still to come
    uint32_t in_run; // pixels left in the current sub-block
};

static inline void emit(encoder *e, uint8_t code) {
    gifio_gifwriter_t *w = e->w;
    if (e->in_run == 0) {
        e->in_run = e->left < RUN ? e->left : RUN;
        put_byte(w, uint8_t(e->in_run + 1));
        put_byte(w, 0x80);
    }
    put_byte(w, code);
    e->in_run--;
    e->left--;
}

void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *buf, size_t len,
                                          displayio_bitmap_t *bitmap, uint16_t delay_cs) {
    uint32_t width = self->width, height = self->height;
    uint32_t n = width * height; // fits: the buffer for n pixels was allocated
    bool grey = self->colorspace == DISPLAYIO_COLORSPACE_L8;
    if (bitmap != nullptr) {
        if (bitmap->width != width || bitmap->height != height ||
            bitmap->bits_per_value != (grey ? 8 : 16) || bitmap->data == nullptr) {
            nb_raise_ValueError(NB_ERROR_TEXT("bitmap size and depth must match"));
        }
    } else if (len / (grey ? 1 : 2) < n) {
        nb_raise_IndexError(NB_ERROR_TEXT("index out of range"));
    }
    if (delay_cs != 0) {
        static constexpr uint8_t control[4] = {0x21, 0xF9, 0x04, 0x04};
        put(self, control, 4);
        put_u16(self, delay_cs);
        put_byte(self, 0);
        put_byte(self, 0);
    }
    put_byte(self, 0x2C);
    put_u16(self, 0);
    put_u16(self, 0);
    put_u16(self, width);
    put_u16(self, height);
    put_byte(self, 0);    // no local table
    put_byte(self, 0x07); // minimum code size: codes 0-127, clear 128, end 129

    encoder e = {self, n, 0};
    for (uint32_t y = 0; y < height; y++) {
        // A bitmap's rows are padded to whole words; a buffer's are packed.
        const uint8_t *row =
            bitmap != nullptr ? reinterpret_cast<const uint8_t *>(bitmap->data + y * bitmap->stride)
                              : buf + size_t(y) * width * (grey ? 1 : 2);
        if (grey) {
            for (uint32_t x = 0; x < width; x++) {
                emit(&e, uint8_t(row[x] >> 1));
            }
            continue;
        }
        for (uint32_t x = 0; x < width; x++) {
            // Built from bytes: a caller's buffer may be unaligned. Both processors are
            // little-endian, which is the order of a 16-bit value in memory.
            uint32_t lo = row[2 * x], hi = row[2 * x + 1];
            uint32_t p = self->byteswap ? (lo << 8 | hi) : (hi << 8 | lo);
            emit(&e, index_of(self, p, x, y));
        }
    }
    static constexpr uint8_t end[3] = {0x01, 0x81, 0x00};
    put(self, end, 3);
    flush(self);
    raise_kept_error(self);
}

void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    if (self->file == NB_OBJ_NULL) {
        return;
    }
    put_byte(self, 0x3B);
    flush(self);
    nb_obj_t file = self->file;
    self->file = NB_OBJ_NULL;
    int err = 0;
    nb_uint_t r =
        self->file_proto->ioctl(file, self->own_file ? NB_STREAM_CLOSE : NB_STREAM_FLUSH, 0, &err);
    if (r == NB_STREAM_ERROR && self->error == 0) {
        self->error = err;
    }
    m_free(self->data);
    self->data = nullptr;
    raise_kept_error(self);
}

bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self) {
    return self->file == NB_OBJ_NULL;
}
