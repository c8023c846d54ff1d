#pragma once
// Palette: a table of 0xRRGGBB colours indexed by bitmap values, with per-entry transparency and
// a per-entry cache of the native colour last produced for a display.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorconverter.h"

// One palette entry.
struct _displayio_color_t {
    uint32_t rgb888;                                  // the colour as set
    const _displayio_colorspace_t *cached_colorspace; // what the cache was made for; null: none
    uint32_t cached_color;
    uint8_t cached_colorspace_grayscale_bit;
    bool cached_colorspace_grayscale;
    bool transparent;
};

struct displayio_palette_t {
    nb_obj_base_t base;
    _displayio_color_t *colors; // color_count entries, raw heap memory
    uint32_t color_count;
    bool needs_refresh; // set by every change until the refresh finishes
    bool dither;
};

// The shader: input->pixel is an index. Indices at or beyond the end, and transparent entries,
// leave output not opaque.
void displayio_palette_get_color(displayio_palette_t *self,
                                 const _displayio_colorspace_t *colorspace,
                                 const displayio_input_pixel_t *input,
                                 displayio_output_pixel_t *output);
inline bool displayio_palette_needs_refresh(displayio_palette_t *self) {
    return self->needs_refresh;
}
inline void displayio_palette_finish_refresh(displayio_palette_t *self) {
    self->needs_refresh = false;
}
