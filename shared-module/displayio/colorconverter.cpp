// The conversion core (a 0xRRGGBB colour to a display's native pixel) and ColorConverter.
//
// The input encodings and the ink bands of six- and seven-colour panels are tables, so that the
// per-pixel code is one short path for every encoding.

#include "shared-module/displayio/colorconverter.h"

#include "shared-bindings/displayio/colorconverter.h"

// ---- Arithmetic ---------------------------------------------------------------------------------

uint16_t displayio_colorconverter_compute_rgb565(uint32_t c) {
    // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8040 gives 31, 32 and 8, packed as
    // 0xFC08.
    return uint16_t((c >> 19) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
}

uint8_t displayio_colorconverter_compute_rgb332(uint32_t c) {
    // Keeps the top 3, 3 and 2 bits: 0xFF8040 gives 7, 4 and 1, packed as 0xF1.
    return uint8_t((c >> 21) << 5 | ((c >> 13) & 7) << 2 | ((c >> 6) & 3));
}

uint8_t displayio_colorconverter_compute_rgbd(uint32_t c) {
    // Takes the top bit of each channel into bits 3, 2 and 1: 0xFF8040 has it set in red and
    // green, giving 12.
    return uint8_t(((c >> 23) & 1) << 3 | ((c >> 15) & 1) << 2 | ((c >> 7) & 1) << 1);
}

// x / 255 without a divide instruction, exact for every x below 65535 (luma sums reach 65025).
static constexpr uint32_t div255(uint32_t x) {
    // Approximates 1/255 as 1/256 + 1/65536, with the + 1 correcting exact multiples: 254 gives
    // 255 >> 8 = 0, and 255 gives 256 >> 8 = 1.
    return (x + 1 + (x >> 8)) >> 8;
}
// Runs at compile time over the whole range luma can produce, so a change to div255 that breaks
// exactness there stops the build.
static consteval bool div255_exact() {
    for (uint32_t x = 0; x <= 65025; ++x) {
        if (div255(x) != x / 255) {
            return false;
        }
    }
    return true;
}
static_assert(div255_exact());

uint8_t displayio_colorconverter_compute_luma(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // The weights add up to 255, so white gives exactly 255 and the narrowing loses nothing. Pure
    // green gives 182. Changing the weights may also require a wider range in div255_exact.
    return uint8_t(div255(r * 19 + g * 182 + b * 54));
}

static inline uint8_t max3(uint8_t a, uint8_t b, uint8_t c) {
    uint8_t m = a > b ? a : b;
    return m > c ? m : c;
}
static inline uint8_t min3(uint8_t a, uint8_t b, uint8_t c) {
    uint8_t m = a < b ? a : b;
    return m < c ? m : c;
}

uint8_t displayio_colorconverter_compute_chroma(uint32_t c) {
    uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
    return uint8_t(max3(r, g, b) - min3(r, g, b));
}

// Splits the colour circle into three sectors centred on the largest channel, 80 units apart, and
// moves up to 40 units either way by the difference of the other two channels.
uint8_t displayio_colorconverter_compute_hue(uint32_t c) {
    int32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    int32_t mx = max3(uint8_t(r), uint8_t(g), uint8_t(b));
    int32_t ch = mx - min3(uint8_t(r), uint8_t(g), uint8_t(b));
    // Greys have no hue, and leaving here also avoids dividing by zero below.
    if (ch == 0) {
        return 0;
    }
    int32_t h;
    if (r == mx) {
        h = (40 * (g - b) / ch) % 240;
    } else if (g == mx) {
        h = 40 * (b - r + 2 * ch) / ch;
    } else {
        h = 40 * (r - g + 4 * ch) / ch;
    }
    // Only the red sector can go negative, when blue exceeds green: 0xFF0080 gives 40 * -128 / 255
    // = -20, which wraps to 220.
    if (h < 0) {
        h += 240;
    }
    return uint8_t(h);
}

// Ink bands of the many-colour panels: the first band whose last hue is at or above the colour's.
struct hue_band_t {
    uint8_t last_hue;
    uint8_t ink;
};
// Bands must stay in ascending order for the search to work. Red straddles hue 0, so its ink
// appears in both the first and the last band, and ending at 239 covers the highest hue.
static constexpr hue_band_t sixcolor_bands[] = {{9, 3}, {62, 2}, {126, 6}, {211, 5}, {239, 3}};
static constexpr hue_band_t sevencolor_bands[] = {{9, 4},   {30, 6},  {62, 5},
                                                  {126, 2}, {211, 3}, {239, 4}};

template <size_t N> static uint8_t band_ink(const hue_band_t (&bands)[N], uint32_t c) {
    // Hue says little about a nearly grey colour, so below this chroma brightness alone decides:
    // luma 128 and above gives 1, less gives 0.
    if (displayio_colorconverter_compute_chroma(c) < 64) {
        return uint8_t(displayio_colorconverter_compute_luma(c) >> 7); // black or white
    }
    uint8_t hue = displayio_colorconverter_compute_hue(c);
    for (const hue_band_t &band : bands) {
        if (hue <= band.last_hue) {
            return band.ink;
        }
    }
    return bands[N - 1].ink;
}

uint8_t displayio_colorconverter_compute_sixcolor(uint32_t c) {
    // Pure green has chroma 255 and hue 80, which passes the bands ending at 9 and 62 and lands in
    // the one ending at 126, ink 6.
    return band_ink(sixcolor_bands, c);
}

uint8_t displayio_colorconverter_compute_sevencolor(uint32_t c) {
    return band_ink(sevencolor_bands, c);
}

// An ink matches a colour of enough chroma whose hue lies within 10 of it, around the circle.
static bool hue_matches(uint8_t ink_hue, uint8_t pixel_hue, uint8_t pixel_chroma) {
    // Near-greys are refused because their hue is mostly rounding, and grey itself reports hue 0,
    // which would otherwise match a red ink.
    if (pixel_chroma <= 16) {
        return false;
    }
    int16_t d = int16_t(int16_t(ink_hue) - int16_t(pixel_hue));
    return (d >= -10 && d <= 10) || d < -219 || d > 219;
}

void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace,
                                               uint8_t pixel_hue, uint8_t pixel_chroma,
                                               displayio_output_pixel_t *out) {
    // With grayscale set, a match forces 0 and anything else keeps the luma bits the caller
    // stored. Without it, the result is a plain ink mask of 1 for a match and 0 otherwise.
    if (hue_matches(colorspace->tricolor_hue, pixel_hue, pixel_chroma)) {
        out->pixel = colorspace->grayscale ? 0 : 1;
    } else if (!colorspace->grayscale) {
        out->pixel = 0;
    }
}

void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace,
                                                uint8_t pixel_hue, uint8_t pixel_chroma,
                                                displayio_output_pixel_t *out) {
    // Drops the lowest luma bit to free codes for the inks: at depth 2, luma levels 0 to 3 become
    // 0 or 1, leaving 2 and 3 for the two inks.
    out->pixel >>= 1;
    if (hue_matches(colorspace->tricolor_hue, pixel_hue, pixel_chroma)) {
        out->pixel = 2;
    }
    // Tested last, so the second ink wins when a colour matches both.
    if (hue_matches(colorspace->fourcolor_hue, pixel_hue, pixel_chroma)) {
        out->pixel = 3;
    }
}

uint32_t displayio_colorconverter_dither_noise_1(uint32_t n) {
    n ^= n >> 13;
    // Unsigned arithmetic wraps by design here. The mask keeps 31 bits, so scaling by 1 / 2^31 and
    // then 255 stays within 0 to 255. For n = 0, m is 1376312589 and the result is 163.
    uint32_t m = (n * (n * n * 60493u + 19990303u) + 1376312589u) & 0x7FFFFFFFu;
    return uint32_t(float(m) * (1.0f / 2147483648.0f) * 255.0f);
}

uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y) {
    // Folds the position into one seed, so a given position yields the same noise on every call
    // and a redrawn area matches its surroundings.
    return displayio_colorconverter_dither_noise_1(x + y * 65535u);
}

// ---- Input encodings ----------------------------------------------------------------------------

// How one 16-bit encoding lays out its channels: the shifts of red and blue (green is always at
// bit 5), green's width, whether five-bit channels repeat their top bits into the low ones, and
// whether the two bytes come exchanged.
struct encoding_t {
    uint8_t red_shift;
    uint8_t blue_shift;
    uint8_t green_bits;
    bool replicate;
    bool swapped;
};
static constexpr encoding_t encodings[] = {
    {0, 0, 0, false, false},  // RGB888: passed through
    {11, 0, 6, false, false}, // RGB565
    {10, 0, 5, true, false},  // RGB555
    {11, 0, 6, false, true},  // RGB565_SWAPPED
    {10, 0, 5, true, true},   // RGB555_SWAPPED
    {0, 11, 6, false, false}, // BGR565
    {0, 10, 5, true, false},  // BGR555
    {0, 11, 6, false, true},  // BGR565_SWAPPED
    {0, 10, 5, true, true},   // BGR555_SWAPPED
};
// displayio_colorconverter_decode uses the encoding as the index, so rows must follow the
// enumeration's order. This checks only their number: a new 16-bit encoding needs its row and an
// enumerator before L8.
static_assert(sizeof(encodings) / sizeof(encodings[0]) == DISPLAYIO_COLORSPACE_L8);

static inline uint32_t five_bits(uint32_t v, bool replicate) {
    v &= 0x1F;
    // Repeating the top bits lets full scale reach 255: 31 becomes 248 | 7 = 255, while the plain
    // shift stops at 248.
    return replicate ? (v << 3) | (v >> 2) : v << 3;
}

uint32_t displayio_colorconverter_decode(uint8_t encoding, uint32_t p) {
    if (encoding == DISPLAYIO_COLORSPACE_L8) {
        return (p & 0xFF) * 0x010101u;
    }
    // Besides passing RGB888 through, this keeps unknown encodings from indexing past the table.
    if (encoding == DISPLAYIO_COLORSPACE_RGB888 || encoding > DISPLAYIO_COLORSPACE_L8) {
        return p;
    }
    const encoding_t &e = encodings[encoding];
    if (e.swapped) {
        // Restores the usual byte order before the shifts apply: 0x00F8 in RGB565_SWAPPED becomes
        // 0xF800, which decodes to 0xF80000.
        p = ((p & 0xFF) << 8) | ((p >> 8) & 0xFF);
    }
    uint32_t r = five_bits(p >> e.red_shift, e.replicate);
    uint32_t b = five_bits(p >> e.blue_shift, e.replicate);
    // Six-bit green is only shifted, so its maximum of 63 becomes 252.
    uint32_t g = e.green_bits == 6 ? ((p >> 5) & 0x3F) << 2 : five_bits(p >> 5, e.replicate);
    return r << 16 | g << 8 | b;
}

// ---- To the native pixel ------------------------------------------------------------------------

static uint32_t dithered(uint32_t c, uint8_t depth, const displayio_input_pixel_t *input) {
    // Green and blue sample the noise 33 positions away from red, so the channels do not all rise
    // together.
    uint32_t nr = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y);
    uint32_t ng = displayio_colorconverter_dither_noise_2(input->tile_x + 33u, input->tile_y);
    uint32_t nb = displayio_colorconverter_dither_noise_2(input->tile_x, input->tile_y + 33u);
    uint32_t r = c >> 16 & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // Noise covers just the bits that RGB565 will drop, 3, 2 and 3 of them, so it can push a
    // channel up by at most one output step.
    if (depth == 16) {
        r += nr & 7;
        g += ng & 3;
        b += nb & 7;
    } else if (depth < 8) {
        // At depth 4 the mask is 15, at depth 1 it is 127. Depths of 8, 24 and 32 take neither
        // branch and get no noise.
        uint32_t mask = 0xFFu >> depth;
        r += nr & mask;
        g += ng & mask;
        b += nb & mask;
    }
    // Without the clamp a sum such as 250 + 7 = 257 would carry into the neighbouring channel when
    // repacked.
    r = r > 255 ? 255 : r;
    g = g > 255 ? 255 : g;
    b = b > 255 ? 255 : b;
    return r << 16 | g << 8 | b;
}

void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input,
                             displayio_output_pixel_t *output) {
    uint32_t c = input->pixel;
    uint8_t depth = colorspace->depth;
    if (dither) {
        c = dithered(c, depth, input);
    }
    // Tested before the ink and grayscale flags, so they have no effect on 16-bit output.
    if (depth == 16) {
        uint16_t v = displayio_colorconverter_compute_rgb565(c);
        if (colorspace->reverse_bytes_in_word) {
            v = uint16_t(v << 8 | v >> 8);
        }
        output->pixel = v;
        output->opaque = true;
        return;
    }
    if (colorspace->tricolor || colorspace->fourcolor) {
        uint8_t luma = displayio_colorconverter_compute_luma(c);
        // The ink rules need the luma bits in place first. At depth 2, luma 200 becomes 200 >> 6 =
        // 3. Above 8 bits the shift count would be negative, so luma is used whole.
        output->pixel = depth <= 8 ? uint32_t(luma >> (8 - depth)) : luma;
        uint8_t hue = displayio_colorconverter_compute_hue(c);
        uint8_t chroma = displayio_colorconverter_compute_chroma(c);
        // A four-colour panel also has its first ink in tricolor: its own rule comes first.
        if (colorspace->fourcolor) {
            displayio_colorconverter_compute_fourcolor(colorspace, hue, chroma, output);
        } else {
            displayio_colorconverter_compute_tricolor(colorspace, hue, chroma, output);
        }
        output->opaque = true;
        return;
    }
    if (colorspace->grayscale && depth <= 8) {
        uint8_t luma = displayio_colorconverter_compute_luma(c);
        // Moves the wanted luma bit to the bottom and keeps depth bits from there: at depth 1,
        // luma 100 gives 1 for grayscale_bit 6 and 0 for grayscale_bit 7.
        output->pixel = uint32_t(luma >> colorspace->grayscale_bit) & ((1u << depth) - 1);
        output->opaque = true;
        return;
    }
    switch (depth) {
    case 24:
    case 32:
        output->pixel = c;
        break;
    case 8:
        output->pixel = displayio_colorconverter_compute_rgb332(c);
        break;
    case 4:
        output->pixel = colorspace->sixcolor     ? displayio_colorconverter_compute_sixcolor(c)
                        : colorspace->sevencolor ? displayio_colorconverter_compute_sevencolor(c)
                                                 : displayio_colorconverter_compute_rgbd(c);
        break;
    default:
        // Depths 1 and 2 arrive here when neither grayscale nor an extra ink is set. The pixel is
        // left unwritten, so callers must check opaque.
        output->opaque = false; // no native form of this depth
        return;
    }
    output->opaque = true;
}

// ---- ColorConverter -----------------------------------------------------------------------------

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   uint8_t input_colorspace) {
    self->dither = dither;
    self->input_colorspace = input_colorspace;
    // Zeroing the record leaves reverse_bytes_in_word clear, so convert() returns RGB565 in plain
    // order.
    self->output_colorspace = _displayio_colorspace_t{};
    self->output_colorspace.depth = 16;
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
    // Null matches no real colour space, and the lookup compares this field first, so the other
    // cache fields need no initial value.
    self->cached_colorspace = nullptr;
}

uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                                     uint32_t input_color) {
    // The position is fixed at 0, so with dithering on, the same input still gives the same result
    // on each call.
    displayio_input_pixel_t input = {input_color, 0, 0, 0, 0, 0};
    displayio_output_pixel_t output = {0, true};
    displayio_colorconverter_convert(self, &self->output_colorspace, &input, &output);
    return output.opaque ? output.pixel : 0;
}

void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither) {
    // The cache may stay: it is neither read nor filled while dithering, so what it holds is an
    // undithered result.
    self->dither = dither;
}

bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self) {
    return self->dither;
}

bool common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self,
                                                          uint32_t transparent_color) {
    // Only one colour can be transparent at a time. The caller must make the converter opaque
    // before choosing another, and false reports the refusal.
    if (self->transparent_color != DISPLAYIO_NO_TRANSPARENT_COLOR) {
        return false;
    }
    self->transparent_color = transparent_color;
    self->cached_colorspace = nullptr; // the cached colour may be the one now transparent
    return true;
}

void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self) {
    // No cache reset is needed, since transparent pixels return before anything is cached.
    self->transparent_color = DISPLAYIO_NO_TRANSPARENT_COLOR;
}

void displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                      const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input,
                                      displayio_output_pixel_t *output) {
    uint32_t pixel = input->pixel;
    // Compares the raw value before decoding, so the transparent colour must be given in the input
    // encoding. Testing ahead of the cache keeps a remembered result from hiding it.
    if (pixel == self->transparent_color) {
        output->opaque = false;
        return;
    }
    // Remembers a single conversion, which pays off on runs of equal pixels. The grayscale
    // settings are part of the key because they can change inside the same colour-space record,
    // which the pointer alone would not reveal.
    if (!self->dither && self->cached_colorspace == colorspace &&
        self->cached_input_pixel == pixel &&
        self->cached_colorspace_grayscale == colorspace->grayscale &&
        self->cached_colorspace_grayscale_bit == colorspace->grayscale_bit) {
        output->pixel = self->cached_output_color;
        // A hit writes only pixel and relies on the caller having set opaque beforehand.
        return;
    }
    // The copy keeps the tile position, which seeds the dither noise, while the pixel is replaced
    // by its decoded colour.
    displayio_input_pixel_t decoded = *input;
    decoded.pixel = displayio_colorconverter_decode(self->input_colorspace, pixel);
    displayio_convert_color(colorspace, self->dither, &decoded, output);
    // Dithered results depend on position and transparent ones carry no pixel, so neither can be
    // reused for an equal input. The key stores the raw value, matching the lookup above.
    if (!self->dither && output->opaque) {
        self->cached_colorspace = colorspace;
        self->cached_input_pixel = pixel;
        self->cached_output_color = output->pixel;
        self->cached_colorspace_grayscale = colorspace->grayscale;
        self->cached_colorspace_grayscale_bit = colorspace->grayscale_bit;
    }
}
