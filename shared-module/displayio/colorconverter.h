#pragma once
// Colour conversion: a display's native pixel format (its colour-space record), the pixel
// records shaders take and give, the conversion of a 0xRRGGBB colour to a native pixel, and
// ColorConverter, the shader that reads bitmap values as colours of one input encoding.
//
// Nothing here allocates or raises; everything runs on the interpreter's thread.

#include <cstdint>

#include "py/obj.h"

// The native pixel format of one display (owned by the display's core record).
struct _displayio_colorspace_t {
    uint8_t depth;          // bits per native pixel: 1, 2, 4, 8, 16, 24 or 32
    uint8_t bytes_per_cell; // bytes per addressable cell
    uint8_t tricolor_hue;   // hue (0-239) of the display's extra ink
    uint8_t fourcolor_hue;  // hue of the second extra ink of four-colour panels
    uint8_t grayscale_bit;  // which luma bit a grayscale pass extracts
    bool grayscale;
    bool tricolor;  // the current pass renders the extra-ink plane
    bool fourcolor; // the panel has two extra inks
    bool sixcolor;  // 4-bit six-colour panel
    bool sevencolor;
    bool pixels_in_byte_share_row;
    bool reverse_pixels_in_byte;
    bool reverse_bytes_in_word; // 16-bit values go out high byte first
    bool dither;
};

// What a pixel source hands a shader: the value read, its position in the source bitmap, the
// tile index, and the position that seeds the dither noise.
struct displayio_input_pixel_t {
    uint32_t pixel;
    uint16_t x;
    uint16_t y;
    uint16_t tile;
    uint16_t tile_x;
    uint16_t tile_y;
};

// What a shader gives back. The caller sets opaque before the call; a shader clears it for a
// transparent result and otherwise writes pixel.
struct displayio_output_pixel_t {
    uint32_t pixel;
    bool opaque;
};

// Input encodings of ColorConverter (the Python enumeration Colorspace).
enum displayio_colorspace_t : uint8_t {
    DISPLAYIO_COLORSPACE_RGB888 = 0,
    DISPLAYIO_COLORSPACE_RGB565 = 1,
    DISPLAYIO_COLORSPACE_RGB555 = 2,
    DISPLAYIO_COLORSPACE_RGB565_SWAPPED = 3,
    DISPLAYIO_COLORSPACE_RGB555_SWAPPED = 4,
    DISPLAYIO_COLORSPACE_BGR565 = 5,
    DISPLAYIO_COLORSPACE_BGR555 = 6,
    DISPLAYIO_COLORSPACE_BGR565_SWAPPED = 7,
    DISPLAYIO_COLORSPACE_BGR555_SWAPPED = 8,
    DISPLAYIO_COLORSPACE_L8 = 9,
};

// The value ColorConverter keeps in transparent_color when no colour is transparent.
constexpr uint32_t DISPLAYIO_NO_TRANSPARENT_COLOR = 0x1000000;

struct displayio_colorconverter_t {
    nb_obj_base_t base;
    bool dither;
    uint8_t input_colorspace;                  // a displayio_colorspace_t
    _displayio_colorspace_t output_colorspace; // what the Python convert() produces: RGB565
    uint32_t transparent_color;
    const _displayio_colorspace_t *cached_colorspace;
    uint32_t cached_input_pixel;
    uint32_t cached_output_color;
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
};

// ---- The conversion core ---------------------------------------------------------------------

// 0xRRGGBB to RGB565, RGB332 and the 4-bit RGB-dark form (bit 0 always clear).
uint16_t displayio_colorconverter_compute_rgb565(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgb332(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_rgbd(uint32_t color_rgb888);
// (19 r + 182 g + 54 b) / 255: red weighs 19 and blue 54.
uint8_t displayio_colorconverter_compute_luma(uint32_t color_rgb888);
// max(r, g, b) - min(r, g, b).
uint8_t displayio_colorconverter_compute_chroma(uint32_t color_rgb888);
// Hue on a 0-239 scale: red 0, yellow 40, green 80, cyan 120, blue 160, magenta 200; 0 for grey.
uint8_t displayio_colorconverter_compute_hue(uint32_t color_rgb888);
// The ink of a six- or seven-colour panel nearest to the colour.
uint8_t displayio_colorconverter_compute_sixcolor(uint32_t color_rgb888);
uint8_t displayio_colorconverter_compute_sevencolor(uint32_t color_rgb888);
// The extra-ink rules of tricolour and four-colour panels; out->pixel holds the luma bits
// already and is replaced when the ink matches.
void displayio_colorconverter_compute_tricolor(const _displayio_colorspace_t *colorspace,
                                               uint8_t pixel_hue, uint8_t pixel_chroma,
                                               displayio_output_pixel_t *out);
void displayio_colorconverter_compute_fourcolor(const _displayio_colorspace_t *colorspace,
                                                uint8_t pixel_hue, uint8_t pixel_chroma,
                                                displayio_output_pixel_t *out);
// Position-seeded noise 0-255 for dithering.
uint32_t displayio_colorconverter_dither_noise_1(uint32_t n);
uint32_t displayio_colorconverter_dither_noise_2(uint32_t x, uint32_t y);
// A value of input encoding `encoding` (any other value: passed through) as 0xRRGGBB.
uint32_t displayio_colorconverter_decode(uint8_t encoding, uint32_t pixel);

// input->pixel (0xRRGGBB) as a native pixel of colorspace into output; dithered with noise
// seeded by input->tile_x and tile_y when dither is set. Depths with no native form leave output
// not opaque.
void displayio_convert_color(const _displayio_colorspace_t *colorspace, bool dither,
                             const displayio_input_pixel_t *input,
                             displayio_output_pixel_t *output);

// ---- ColorConverter ---------------------------------------------------------------------------

// The shader: input->pixel is a colour of the converter's input encoding.
void displayio_colorconverter_convert(displayio_colorconverter_t *self,
                                      const _displayio_colorspace_t *colorspace,
                                      const displayio_input_pixel_t *input,
                                      displayio_output_pixel_t *output);
// Converters never need a refresh of what they shaded.
inline bool displayio_colorconverter_needs_refresh(displayio_colorconverter_t *self) {
    (void)self;
    return false;
}
inline void displayio_colorconverter_finish_refresh(displayio_colorconverter_t *self) {
    (void)self;
}
