// BMP header parsing and on-demand pixel reads.
//
// Every header field that sizes or addresses something is checked before it is used: a file
// that does not describe a readable image is refused at construction, and a pixel read never
// leaves the file's own bytes (a short or failed read gives 0).

#include "shared-module/displayio/ondiskbitmap.h"

#include <bit>
#include <cstring>

#include "py/errno_values.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/ondiskbitmap.h"
#include "shared-bindings/displayio/palette.h"

static constexpr uint32_t FILE_HEADER_SIZE = 14;
static constexpr uint32_t BITFIELD_MASKS_SIZE = 12; // after a 40-byte header
static constexpr uint32_t COMPRESSION_NONE = 0;
static constexpr uint32_t COMPRESSION_BITFIELDS = 3;
static constexpr int32_t SIZE_MAX_PIXELS = 32767;

static uint32_t le16(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
static uint32_t le32(const uint8_t *p) {
    return le16(p) | le16(p + 2) << 16;
}

// Reads up to n bytes at offset: the count, or -1 on a seek or read error.
static int32_t read_at(nb_obj_t file, uint32_t offset, uint8_t *buf, uint32_t n) {
    if (offset > uint32_t(INT32_MAX)) {
        return -1;
    }
    int err;
    if (nb_stream_seek(file, int32_t(offset), NB_SEEK_SET, &err) == NB_STREAM_ERROR) {
        return -1;
    }
    nb_uint_t got = nb_stream_rw(file, buf, n, &err, NB_STREAM_RW_READ);
    return err != 0 ? -1 : int32_t(got);
}

// Reads exactly n bytes at offset: OSError 5 on an error, ValueError `short_msg` when the file
// ends first.
static void read_exact(nb_obj_t file, uint32_t offset, uint8_t *buf, uint32_t n,
                       nb_rom_error_text_t short_msg) {
    int32_t got = read_at(file, offset, buf, n);
    if (got < 0) {
        nb_raise_OSError(NB_EIO);
    }
    if (uint32_t(got) < n) {
        if (short_msg != nullptr) {
            nb_raise_ValueError(short_msg);
        }
        nb_arg_error_invalid(NB_QSTR_file);
    }
}

static bool valid_depth(uint32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
           bits == 32;
}

static nb_obj_t make_palette(nb_obj_t file, uint32_t table_offset, uint32_t count) {
    displayio_palette_t *palette = nb_obj_malloc<displayio_palette_t>(&displayio_palette_type);
    nb_obj_t result = NB_OBJ_FROM_PTR(palette);
    if (count == 1) {
        // A one-colour image gets black and white.
        common_hal_displayio_palette_construct(palette, 2, false);
        common_hal_displayio_palette_set_color(palette, 0, 0x000000);
        common_hal_displayio_palette_set_color(palette, 1, 0xFFFFFF);
        return result;
    }
    common_hal_displayio_palette_construct(palette, count, false);
    uint8_t chunk[64];
    for (uint32_t i = 0; i < count; i += sizeof(chunk) / 4) {
        uint32_t n = count - i < sizeof(chunk) / 4 ? count - i : sizeof(chunk) / 4;
        read_exact(file, table_offset + i * 4, chunk, n * 4,
                   NB_ERROR_TEXT("Unable to read color palette data"));
        for (uint32_t k = 0; k < n; ++k) {
            // Blue, green, red and a fourth byte that is no part of the colour.
            common_hal_displayio_palette_set_color(palette, i + k, le32(chunk + 4 * k) & 0xFFFFFF);
        }
    }
    return result;
}

void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, nb_obj_t file) {
    self->file = file;
    uint8_t header[FILE_HEADER_SIZE + 124 + BITFIELD_MASKS_SIZE];
    read_exact(file, 0, header, 26, nullptr);
    if (header[0] != 'B' || header[1] != 'M') {
        nb_arg_error_invalid(NB_QSTR_file);
    }
    uint32_t header_size = le32(header + 14);
    if (header_size != 40 && header_size != 108 && header_size != 124) {
        nb_raise_ValueError_varg(
            NB_ERROR_TEXT(
                "Only Windows format, uncompressed BMP supported: given header size is %d"),
            int(header_size));
    }
    read_exact(file, 26, header + 26, FILE_HEADER_SIZE + header_size - 26, nullptr);
    uint32_t compression = le32(header + 30);
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_BITFIELDS) {
        nb_raise_ValueError(NB_ERROR_TEXT("RLE-compressed BMP not supported"));
    }
    bool bitfields = compression == COMPRESSION_BITFIELDS;
    if (bitfields && header_size == 40) {
        // The masks follow a 40-byte header; the longer headers hold them at the same place.
        read_exact(file, FILE_HEADER_SIZE + 40, header + FILE_HEADER_SIZE + 40, BITFIELD_MASKS_SIZE,
                   nullptr);
    }
    uint32_t bits = le16(header + 28);
    int32_t width = int32_t(le32(header + 18));
    int64_t height = int32_t(le32(header + 22));
    bool top_down = height < 0;
    if (top_down) {
        height = -height;
    }
    uint32_t data_offset = le32(header + 10);
    if (!valid_depth(bits) || width < 1 || width > SIZE_MAX_PIXELS || height < 1 ||
        height > SIZE_MAX_PIXELS || data_offset > UINT16_MAX) {
        nb_arg_error_invalid(NB_QSTR_file);
    }
    uint32_t stride = bits <= 8 ? ((bits * uint32_t(width) + 31) / 32) * 4
                                : ((bits / 8) * uint32_t(width) + 3) & ~3u;
    if (stride > UINT16_MAX) {
        nb_arg_error_invalid(NB_QSTR_file);
    }
    self->width = uint16_t(width);
    self->height = uint16_t(height);
    self->data_offset = uint16_t(data_offset);
    self->stride = uint16_t(stride);
    self->bits_per_pixel = uint8_t(bits);
    self->top_down = top_down;
    self->bitfield_compressed = bitfields && (bits == 16 || bits == 32);
    if (self->bitfield_compressed) {
        self->r_bitmask = le32(header + 54);
        self->g_bitmask = le32(header + 58);
        self->b_bitmask = le32(header + 62);
    } else if (bits == 16) {
        self->r_bitmask = 0x7C00;
        self->g_bitmask = 0x03E0;
        self->b_bitmask = 0x001F;
    } else {
        self->r_bitmask = 0xFF0000;
        self->g_bitmask = 0x00FF00;
        self->b_bitmask = 0x0000FF;
    }
    if (bits <= 8) {
        // One count, never above what the depth can index, sizes the palette and the read.
        uint32_t count = le32(header + 46);
        uint32_t limit = uint32_t(1) << bits;
        if (count == 0 || count > limit) {
            count = limit;
        }
        self->pixel_shader = make_palette(file, FILE_HEADER_SIZE + header_size, count);
    } else {
        displayio_colorconverter_t *converter =
            nb_obj_malloc<displayio_colorconverter_t>(&displayio_colorconverter_type);
        common_hal_displayio_colorconverter_construct(converter, false,
                                                      DISPLAYIO_COLORSPACE_RGB888);
        self->pixel_shader = NB_OBJ_FROM_PTR(converter);
    }
}

// One channel of a masked pixel as an 8-bit value in its top bits (as the 5- and 6-bit forms of
// 16-bit images are shown: shifted, not scaled).
static uint32_t channel(uint32_t p, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = std::countr_zero(mask);
    int span = std::bit_width(mask >> shift); // a mask with gaps still spans its top bit
    uint32_t v = (p & mask) >> shift;
    return span >= 8 ? v >> (span - 8) : v << (8 - span);
}

struct pixel_read_t {
    nb_obj_t file;
    uint32_t offset;
    uint8_t *buf;
    uint32_t n;
    int32_t got;
};

static void pixel_read(pixel_read_t *r) {
    r->got = read_at(r->file, r->offset, r->buf, r->n);
}

uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x,
                                                     int16_t y) {
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    uint32_t row = self->top_down ? uint32_t(y) : uint32_t(self->height - 1 - y);
    uint32_t location = self->data_offset + self->stride * row;
    uint32_t bits = self->bits_per_pixel;
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint32_t n = bits <= 8 ? 1 : bits / 8;
    if (bits < 8) {
        int per_byte_shift = bits == 1 ? 3 : bits == 2 ? 2 : 1;
        location += uint32_t(x) >> per_byte_shift;
    } else {
        location += uint32_t(x) * n;
    }
    // A stream may raise (a closed file): the refresh must see a 0, not an exception.
    pixel_read_t r = {self->file, location, bytes, n, -1};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        pixel_read(&r);
        nlr_pop();
    } else {
        return 0;
    }
    if (r.got != int32_t(n)) {
        return 0;
    }
    if (bits < 8) {
        uint32_t per_byte = 8 / bits;
        uint32_t shift = (8 - bits) - bits * (uint32_t(x) & (per_byte - 1));
        return (bytes[0] >> shift) & ((1u << bits) - 1);
    }
    uint32_t p = le32(bytes);
    if (bits == 8 || bits == 24) {
        return p;
    }
    if (bits == 32 && !self->bitfield_compressed) {
        return p & 0xFFFFFF;
    }
    return channel(p, self->r_bitmask) << 16 | channel(p, self->g_bitmask) << 8 |
           channel(p, self->b_bitmask);
}

uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self) {
    return self->width;
}

uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self) {
    return self->height;
}

nb_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self) {
    return self->pixel_shader;
}
