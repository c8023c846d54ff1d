// Decoding the scan: Huffman-coded coefficients, the inverse DCT at the chosen size, colour
// conversion to RGB565 and delivery one MCU at a time.

#include "lib/jpeg/jpeg_internal.h"

#include <cstring>

// Natural position of the k-th coefficient in zig-zag order.
static constexpr uint8_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ---- Inverse DCT -----------------------------------------------------------------------------

// A reduced output of n x n samples is the average of each (8/n) x (8/n) group of the full
// inverse transform, which is linear, so each size has its own matrix: kernel[x][u] is
// 1/2 C(u) times the mean over the group of x of cos((2i + 1) u pi / 16), scaled by 2**12.
constexpr int IDCT_BITS = 12;

consteval double const_cos(double x) {
    constexpr double pi = 3.14159265358979323846;
    while (x > pi) {
        x -= 2 * pi;
    }
    while (x < -pi) {
        x += 2 * pi;
    }
    double term = 1, sum = 1;
    for (int n = 1; n < 30; n++) {
        term *= -x * x / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}

struct idct_kernel {
    int16_t k[8][8]; // [output sample][frequency]
};

consteval idct_kernel make_kernel(int n) {
    constexpr double pi = 3.14159265358979323846;
    idct_kernel kernel{};
    int group = 8 / n;
    for (int x = 0; x < n; x++) {
        for (int u = 0; u < 8; u++) {
            double mean = 0;
            for (int j = 0; j < group; j++) {
                mean += const_cos((2 * (x * group + j) + 1) * u * pi / 16);
            }
            mean /= group;
            double c = u == 0 ? 0.70710678118654752440 : 1.0;
            double v = 0.5 * c * mean * (1 << IDCT_BITS);
            kernel.k[x][u] = int16_t(v < 0 ? v - 0.5 : v + 0.5);
        }
    }
    return kernel;
}

static constexpr idct_kernel kernels[4] = {make_kernel(8), make_kernel(4), make_kernel(2),
                                           make_kernel(1)};

static inline int32_t clamp32(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Transforms the natural-order block `coef` into an n x n block of samples at `out` (row pitch
// n), n = 8 >> size_index.
static void idct(const int16_t *coef, int size_index, uint8_t *out) {
    const idct_kernel &kernel = kernels[size_index];
    int n = 8 >> size_index;
    int32_t rows[8][8]; // [coefficient row][output column], 3 fractional bits
    for (int v = 0; v < 8; v++) {
        const int16_t *in = coef + v * 8;
        bool zero = true;
        for (int u = 0; u < 8; u++) {
            zero = zero && in[u] == 0;
        }
        for (int x = 0; x < n; x++) {
            int32_t sum = 0;
            if (!zero) {
                for (int u = 0; u < 8; u++) {
                    sum += int32_t(kernel.k[x][u]) * in[u];
                }
            }
            // Broken data may be far out of range: saturate so the second pass cannot overflow.
            rows[v][x] = clamp32((sum + (1 << (IDCT_BITS - 4))) >> (IDCT_BITS - 3), -65535, 65535);
        }
    }
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            int32_t sum = 0;
            for (int v = 0; v < 8; v++) {
                sum += int32_t(kernel.k[y][v]) * rows[v][x];
            }
            int32_t sample = ((sum + (1 << (IDCT_BITS + 2))) >> (IDCT_BITS + 3)) + 128;
            out[y * n + x] = uint8_t(clamp32(sample, 0, 255));
        }
    }
}

// ---- Entropy decoding ------------------------------------------------------------------------

// Next byte of entropy-coded data; stuffed zeros are removed. A marker ends the data: it is left
// for the restart logic and zeros are supplied instead.
// The end of the source is padded with zeros too: a file whose last marker is missing still
// decodes, and only a decoding that used the padding counts as cut short (used_padding).
static uint8_t pad_byte(jpeg_decoder_t *jd) {
    jd->input_failed = true;
    if (jd->padded < 255) {
        jd->padded++;
    }
    return 0;
}

static uint8_t entropy_byte(jpeg_decoder_t *jd) {
    if (jd->marker_seen) {
        return 0;
    }
    uint8_t b;
    if (jd->input_failed || !jpeg_next_byte(jd, &b)) {
        return pad_byte(jd);
    }
    if (b != 0xFF) {
        return b;
    }
    uint8_t next;
    do {
        if (!jpeg_next_byte(jd, &next)) {
            return pad_byte(jd);
        }
    } while (next == 0xFF);
    if (next == 0x00) {
        return 0xFF;
    }
    jd->marker_seen = true;
    jd->marker = next;
    return 0;
}

static inline void fill_bits(jpeg_decoder_t *jd) {
    while (jd->bit_count <= 24) {
        jd->bits |= uint32_t(entropy_byte(jd)) << (24 - jd->bit_count);
        jd->bit_count = int8_t(jd->bit_count + 8);
    }
}

static inline uint32_t take_bits(jpeg_decoder_t *jd, int n) {
    if (n == 0) {
        return 0;
    }
    fill_bits(jd);
    uint32_t v = jd->bits >> (32 - n);
    jd->bits <<= n;
    jd->bit_count = int8_t(jd->bit_count - n);
    return v;
}

// The value of an n-bit magnitude field: the low half of the range stands for negatives.
static inline int32_t extend(uint32_t v, int n) {
    return n == 0 ? 0 : v < (1u << (n - 1)) ? int32_t(v) - int32_t((1u << n) - 1) : int32_t(v);
}

// True once bits of the zero padding after the end of the source were taken as data.
static inline bool used_padding(const jpeg_decoder_t *jd) {
    return jd->padded * 8 > jd->bit_count;
}

// One Huffman symbol, or -1 when no code matches.
static int decode_symbol(jpeg_decoder_t *jd, const jpeg_huffman_t *table) {
    fill_bits(jd);
    for (int len = 1; len <= 16; len++) {
        uint32_t code = jd->bits >> (32 - len);
        if (code < table->limit[len]) {
            jd->bits <<= len;
            jd->bit_count = int8_t(jd->bit_count - len);
            return table->symbols[int32_t(code) + table->offset[len]];
        }
    }
    return -1;
}

// Decodes one block of component `c` into jd->coef (natural order, dequantised).
static jpeg_result decode_block(jpeg_decoder_t *jd, int c, int16_t *dc_pred) {
    int16_t *coef = jd->coef;
    memset(coef, 0, 64 * sizeof(int16_t));
    const uint16_t *quant = jd->quant[jd->quant_id[c]];
    int s = decode_symbol(jd, jd->huffman[jd->dc_table[c]]);
    if (s < 0 || s > 11) {
        return JPEG_FORMAT;
    }
    int32_t dc = dc_pred[c] + extend(take_bits(jd, s), s);
    dc_pred[c] = int16_t(clamp32(dc, -32768, 32767));
    coef[0] = int16_t(clamp32(dc_pred[c] * int32_t(quant[0]), -32768, 32767));
    const jpeg_huffman_t *ac = jd->huffman[jd->ac_table[c]];
    for (int k = 1; k < 64;) {
        int rs = decode_symbol(jd, ac);
        if (rs < 0) {
            return JPEG_FORMAT;
        }
        int run = rs >> 4, size = rs & 15;
        if (size == 0) {
            if (run != 15) {
                break; // end of block
            }
            k += 16;
            continue;
        }
        k += run;
        if (k > 63 || size > 10) {
            return JPEG_FORMAT;
        }
        int32_t v = extend(take_bits(jd, size), size) * int32_t(quant[k]);
        coef[zigzag[k]] = int16_t(clamp32(v, -32768, 32767));
        k++;
    }
    return JPEG_OK;
}

// At a restart marker the bit buffer is dropped and the predictions start again.
static jpeg_result restart(jpeg_decoder_t *jd, int16_t *dc_pred) {
    jd->bits = 0;
    jd->bit_count = 0;
    while (!jd->marker_seen && !jd->input_failed) {
        entropy_byte(jd);
    }
    if (jd->input_failed) {
        return JPEG_INPUT_ERROR;
    }
    if (jd->marker < 0xD0 || jd->marker > 0xD7) {
        return JPEG_FORMAT;
    }
    jd->marker_seen = false;
    dc_pred[0] = dc_pred[1] = dc_pred[2] = 0;
    return JPEG_OK;
}

// ---- Colour conversion -----------------------------------------------------------------------

static inline void put_pixel(uint8_t *p, int r, int g, int b) {
    r = r < 0 ? 0 : r > 255 ? 255 : r;
    g = g < 0 ? 0 : g > 255 ? 255 : g;
    b = b < 0 ? 0 : b > 255 ? 255 : b;
    uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// JFIF YCbCr to RGB in 16-bit fixed point.
constexpr int32_t FIX_R_CR = 91881;  // 1.40200
constexpr int32_t FIX_G_CB = 22554;  // 0.34414
constexpr int32_t FIX_G_CR = 46802;  // 0.71414
constexpr int32_t FIX_B_CB = 116130; // 1.77200
constexpr int32_t FIX_HALF = 1 << 15;

struct mcu_layout {
    int luma;       // luma block size (8 >> scale)
    int chroma;     // chroma block size
    int chroma_idx; // its kernel
    int fx, fy;     // pixels per chroma sample across and down
};

static void convert_mcu(const jpeg_decoder_t *jd, const mcu_layout *m, int w, int h) {
    const uint8_t *luma = jd->samples;
    int bs = m->luma;
    int luma_block = bs * bs;
    const uint8_t *cb = luma + jd->mcu_x * jd->mcu_y * luma_block;
    const uint8_t *cr = cb + m->chroma * m->chroma;
    uint8_t *out = jd->pixels;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t *block = luma + ((y / bs) * jd->mcu_x + x / bs) * luma_block;
            int yy = block[(y % bs) * bs + x % bs];
            if (jd->components == 1) {
                put_pixel(out, yy, yy, yy);
            } else {
                int ci = (y / m->fy) * m->chroma + x / m->fx;
                int32_t b = cb[ci] - 128, r = cr[ci] - 128;
                put_pixel(out, yy + int((FIX_R_CR * r + FIX_HALF) >> 16),
                          yy + int((-FIX_G_CB * b - FIX_G_CR * r + FIX_HALF) >> 16),
                          yy + int((FIX_B_CB * b + FIX_HALF) >> 16));
            }
            out += 2;
        }
    }
}

jpeg_result jpeg_decompress(jpeg_decoder_t *jd, jpeg_output_fn output, uint8_t scale) {
    if (!jd->prepared || output == nullptr || scale > 3) {
        return JPEG_PARAMETER;
    }
    jd->prepared = false;
    mcu_layout m;
    m.luma = 8 >> scale;
    // Chroma is decoded larger where that spares the upsampling (at most the full block).
    m.chroma = m.luma;
    while (m.chroma < 8 && (jd->mcu_x * m.luma) % (m.chroma * 2) == 0 &&
           (jd->mcu_y * m.luma) % (m.chroma * 2) == 0) {
        m.chroma *= 2;
    }
    m.chroma_idx = m.chroma == 8 ? 0 : m.chroma == 4 ? 1 : m.chroma == 2 ? 2 : 3;
    m.fx = jd->mcu_x * m.luma / m.chroma;
    m.fy = jd->mcu_y * m.luma / m.chroma;
    int mcu_w = jd->mcu_x * 8, mcu_h = jd->mcu_y * 8;
    int across = (jd->width + mcu_w - 1) / mcu_w, down = (jd->height + mcu_h - 1) / mcu_h;
    int out_w = (jd->width + (1 << scale) - 1) >> scale;
    int out_h = (jd->height + (1 << scale) - 1) >> scale;
    int16_t dc_pred[3] = {0, 0, 0};
    unsigned mcu_count = 0;
    int luma_block = m.luma * m.luma;
    for (int my = 0; my < down; my++) {
        for (int mx = 0; mx < across; mx++) {
            if (jd->restart_interval != 0 && mcu_count != 0 &&
                mcu_count % jd->restart_interval == 0) {
                jpeg_result r = restart(jd, dc_pred);
                if (r != JPEG_OK) {
                    return r;
                }
            }
            mcu_count++;
            uint8_t *dest = jd->samples;
            for (int b = 0; b < jd->mcu_x * jd->mcu_y; b++) {
                jpeg_result r = decode_block(jd, 0, dc_pred);
                if (r != JPEG_OK) {
                    return used_padding(jd) ? JPEG_INPUT_ERROR : r;
                }
                idct(jd->coef, scale, dest);
                dest += luma_block;
            }
            for (int c = 1; c < jd->components; c++) {
                jpeg_result r = decode_block(jd, c, dc_pred);
                if (r != JPEG_OK) {
                    return used_padding(jd) ? JPEG_INPUT_ERROR : r;
                }
                idct(jd->coef, m.chroma_idx, dest);
                dest += m.chroma * m.chroma;
            }
            if (used_padding(jd)) {
                return JPEG_INPUT_ERROR;
            }
            jpeg_rect_t rect;
            int left = mx * jd->mcu_x * m.luma, top = my * jd->mcu_y * m.luma;
            int w = jd->mcu_x * m.luma, h = jd->mcu_y * m.luma;
            w = left + w > out_w ? out_w - left : w;
            h = top + h > out_h ? out_h - top : h;
            rect.left = uint16_t(left);
            rect.top = uint16_t(top);
            rect.right = uint16_t(left + w - 1);
            rect.bottom = uint16_t(top + h - 1);
            convert_mcu(jd, &m, w, h);
            if (!output(jd, jd->pixels, &rect)) {
                return JPEG_INTERRUPTED;
            }
        }
    }
    return JPEG_OK;
}
