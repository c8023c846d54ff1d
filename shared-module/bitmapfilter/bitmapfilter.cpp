// The filters' pixel loops, in 16.16 fixed point over byte-swapped RGB565
// values.

#include "shared-module/bitmapfilter/bitmapfilter.h"

#include "py/misc.h"
#include "shared-bindings/displayio/bitmap.h"
#include "supervisor/port.h"

// ---- Pixels
// -------------------------------------------------------------------------------------

static inline uint16_t swap16(uint32_t v) {
    // The swap undoes itself, so one call serves both directions: RGB565 red 0xF800 is stored as
    // 0x00F8.
    return uint16_t(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}
static inline uint32_t red5(uint16_t a) {
    return (a >> 3) & 0x1F;
}
// Green straddles both bytes of the stored value, so it has to be swapped back first; red and blue
// each lie within one byte and can be shifted out directly.
static inline uint32_t green6(uint16_t a) {
    return (swap16(a) >> 5) & 0x3F;
}
static inline uint32_t blue5(uint16_t a) {
    return (a >> 8) & 0x1F;
}
// Nothing is masked here: a red above 31 or a green above 63 would run into the neighbouring
// field, so values must already be in range.
static inline uint16_t stored(uint32_t r5, uint32_t g6, uint32_t b5) {
    return swap16(r5 << 11 | g6 << 5 | b5);
}

static inline uint16_t *row_of(displayio_bitmap_t *b, uint32_t y) {
    return reinterpret_cast<uint16_t *>(b->data + y * b->stride);
}

// True where the mask keeps the pixel; a missing mask, or a place beyond it,
// keeps nothing.
static inline bool masked(displayio_bitmap_t *mask, uint32_t x, uint32_t y) {
    return mask != nullptr && common_hal_displayio_bitmap_get_pixel(mask, int16_t(x), int16_t(y));
}

// Copies the top bits into the vacated low ones so that full scale stays full: 31 becomes 248 | 7
// = 255, while 0 stays 0.
static void expand8(uint16_t a, int32_t *r8, int32_t *g8, int32_t *b8) {
    uint32_t r = red5(a), g = green6(a), b = blue5(a);
    *r8 = int32_t((r << 3) | (r >> 2));
    *g8 = int32_t((g << 2) | (g >> 4));
    *b8 = int32_t((b << 3) | (b >> 2));
}

uint8_t bitmapfilter_luma(uint16_t a) {
    int32_t r8, g8, b8;
    expand8(a, &r8, &g8, &b8);
    // The weights add up to 128, so the shift by 7 keeps the result in 0-255: white gives 255,
    // pure green 75 * 255 >> 7 = 149.
    return uint8_t((38 * r8 + 75 * g8 + 15 * b8) >> 7);
}

// Takes a 16.16 value and drops its fraction. The 64-bit argument lets an oversized sum be clamped
// rather than wrap: 32.0 (2097152) with max 31 gives 31.
static inline uint32_t clamp_channel(int64_t v, uint32_t max) {
    if (v < 0) {
        return 0;
    }
    return v >> 16 > max ? max : uint32_t(v >> 16);
}

// ---- Convolution
// --------------------------------------------------------------------------------

// Scratch rows of the convolution: outside the collected heap, kept between
// calls and grown.
static uint16_t *scratch = nullptr;
// Changes only together with scratch, after a successful allocation, so a failed growth leaves the
// old pair matching.
static size_t scratch_bytes = 0;

void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                      const int32_t *weights, int k, int32_t m, int32_t c,
                                      bool threshold, int32_t offset, bool invert) {
    uint32_t w = bitmap->width, h = bitmap->height;
    // A ring of k + 1 rows is enough to work in place: row y reads the original rows y - k to y +
    // k, so its result can go back once row y + k is computed. With k = 1, row 0 is written back
    // after row 1, and row 2 then reuses slot 0.
    uint32_t rows = uint32_t(k) + 1;
    size_t row_words = (w + 1) / 2;
    size_t need = m_size_mul(m_size_mul(rows, row_words), 4);
    if (need > scratch_bytes) {
        void *grown = port_malloc(need, false); // the old rows hold nothing worth keeping
        if (grown == nullptr) {
            m_malloc_fail(need);
        }
        port_free(scratch);
        scratch = static_cast<uint16_t *>(grown);
        scratch_bytes = need;
    }
    size_t row_len = row_words * 2; // uint16 values a scratch row
    for (uint32_t y = 0; y < h; ++y) {
        uint16_t *out = scratch + (y % rows) * row_len;
        for (uint32_t x = 0; x < w; ++x) {
            uint16_t here = row_of(bitmap, y)[x];
            if (masked(mask, x, y)) {
                // Kept pixels pass through the scratch too, because the write-back copies whole
                // rows.
                out[x] = here;
                continue;
            }
            int64_t sr = 0, sg = 0, sb = 0;
            const int32_t *wt = weights;
            for (int dy = -k; dy <= k; ++dy) {
                int64_t yy = int64_t(y) + dy;
                yy = yy < 0 ? 0 : yy >= int64_t(h) ? h - 1 : yy;
                const uint16_t *src = row_of(bitmap, uint32_t(yy));
                for (int dx = -k; dx <= k; ++dx, ++wt) {
                    int64_t xx = int64_t(x) + dx;
                    xx = xx < 0 ? 0 : xx >= int64_t(w) ? w - 1 : xx;
                    uint16_t a = src[xx];
                    sr += int64_t(*wt) * red5(a);
                    sg += int64_t(*wt) * green6(a);
                    sb += int64_t(*wt) * blue5(a);
                }
            }
            // Green's offset is doubled because its range is twice as wide: c = 65536 adds 1 to
            // red and 2 to green. Nine weights of 1 with m = 7281 over a flat red of 31 give 7281
            // * 279 >> 16 = 30, as the fraction is dropped.
            uint16_t v =
                stored(clamp_channel(c + m * sr, 31), clamp_channel(2 * int64_t(c) + m * sg, 63),
                       clamp_channel(c + m * sb, 31));
            // With offset 10, a filtered luma of 100 and an original of 95 give 90 < 95, so white,
            // or black when inverted.
            if (threshold) {
                bool white =
                    (int32_t(bitmapfilter_luma(v)) - offset < bitmapfilter_luma(here)) != invert;
                v = white ? 0xFFFF : 0;
            }
            out[x] = v;
        }
        // Row y - k is no longer read: its results go back into the bitmap.
        if (y >= uint32_t(k)) {
            uint32_t done = y - uint32_t(k);
            const uint16_t *res = scratch + (done % rows) * row_len;
            uint16_t *dst = row_of(bitmap, done);
            for (uint32_t x = 0; x < w; ++x) {
                dst[x] = res[x];
            }
        }
    }
    // The loop above writes back rows up to h - 1 - k, so the last k are still in the ring: h = 5
    // and k = 2 leave rows 3 and 4. With h <= k nothing has been written back yet, and this starts
    // at 0.
    uint32_t first = h > uint32_t(k) ? h - uint32_t(k) : 0;
    for (uint32_t y = first; y < h; ++y) {
        const uint16_t *res = scratch + (y % rows) * row_len;
        uint16_t *dst = row_of(bitmap, y);
        for (uint32_t x = 0; x < w; ++x) {
            dst[x] = res[x];
        }
    }
}

// ---- Per-pixel filters
// ----------------------------------------------------------------------------

void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                    const bitmapfilter_mix_t *mix) {
    static constexpr uint32_t max[3] = {31, 63, 31};
    for (uint32_t y = 0; y < bitmap->height; ++y) {
        uint16_t *row = row_of(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; ++x) {
            if (masked(mask, x, y)) {
                continue;
            }
            uint16_t a = row[x];
            int64_t in[3] = {red5(a), green6(a), blue5(a)};
            uint32_t out[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t *m = mix->m[ch];
                // Coefficients act on the raw field values, so moving green into red needs a half:
                // 63 * 32768 >> 16 = 31. A constant of 65536 adds one step.
                out[ch] = clamp_channel(m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3], max[ch]);
            }
            row[x] = stored(out[0], out[1], out[2]);
        }
    }
}

static inline int32_t clamp255(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                         int32_t t) {
    for (uint32_t y = 0; y < bitmap->height; ++y) {
        uint16_t *row = row_of(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; ++x) {
            uint16_t a = row[x];
            int32_t luma = bitmapfilter_luma(a);
            if (masked(mask, x, y) || luma <= t) {
                continue;
            }
            int32_t r8, g8, b8;
            expand8(a, &r8, &g8, &b8);
            // Mirrors the luma about t: with t = 128, 200 becomes 56; with t = 100, 255 would give
            // -55 and is held at 0.
            int32_t yy = clamp255(2 * t - luma);
            // In both chroma sums the weights cancel to zero, so a grey gets u = v = 0 and stays
            // grey.
            int32_t u = (64 * b8 - 43 * g8 - 21 * r8) >> 7;
            int32_t v = (64 * r8 - 54 * g8 - 10 * b8) >> 7;
            int32_t r = clamp255(yy + ((v * 91881) >> 16));
            int32_t b = clamp255(yy + ((u * 116130) >> 16));
            int32_t g = clamp255(yy - ((u * 22554 + v * 46802) >> 16));
            uint32_t rgb565 =
                uint32_t((r >> 3) << 11) | (uint32_t(g << 3) & 0x7E0) | uint32_t(b >> 3);
            row[x] = swap16(rgb565);
        }
    }
}

void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table) {
    for (uint32_t y = 0; y < bitmap->height; ++y) {
        uint16_t *row = row_of(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; ++x) {
            if (masked(mask, x, y)) {
                continue;
            }
            uint16_t a = row[x];
            // The 5- and 6-bit indexes cannot leave the tables, but the entries are packed
            // unmasked and must fit their fields.
            row[x] = stored(table->r[red5(a)], table->g[green6(a)], table->b[blue5(a)]);
        }
    }
}

void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t colors[256]) {
    for (uint32_t y = 0; y < bitmap->height; ++y) {
        uint16_t *row = row_of(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; ++x) {
            if (!masked(mask, x, y)) {
                row[x] = swap16(colors[bitmapfilter_luma(row[x])]);
            }
        }
    }
}

// Brings a 5-bit value to the table's 6-bit scale: 31 becomes 63, 16 becomes 32.
static inline uint32_t widen(uint32_t v5) {
    return v5 * 2 + (v5 & 1);
}

void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1,
                                      displayio_bitmap_t *src2, displayio_bitmap_t *mask,
                                      const uint8_t table[4096]) {
    for (uint32_t y = 0; y < dest->height; ++y) {
        uint16_t *out = row_of(dest, y);
        const uint16_t *r1 = row_of(src1, y), *r2 = row_of(src2, y);
        for (uint32_t x = 0; x < dest->width; ++x) {
            // Both sources are read before the write, so dest may be the same bitmap as either of
            // them.
            uint16_t a = r1[x], b = r2[x];
            if (masked(mask, x, y)) {
                out[x] = a;
                continue;
            }
            // Table values are 6 bits; anything above would spill into the next
            // channel.
            uint32_t r = (table[widen(red5(a)) * 64 + widen(red5(b))] & 0x3F) >> 1;
            uint32_t g = table[green6(a) * 64 + green6(b)] & 0x3F;
            uint32_t bl = (table[widen(blue5(a)) * 64 + widen(blue5(b))] & 0x3F) >> 1;
            out[x] = stored(r, g, bl);
        }
    }
}
