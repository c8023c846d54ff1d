#pragma once
// The pixel-shader protocol: how a tile grid reaches shaders other than Palette and
// ColorConverter (the tile palette mapper) without knowing their types. A type offers it through
// its protocol slot.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorconverter.h"

struct displayio_pixel_shader_protocol_t {
    uint16_t name; // NB_QSTR_protocol_pixel_shader
    // Ties the shader to the tile grid grid (called by the grid's constructor and by assigning
    // the shader); raises when the shader cannot serve that grid.
    void (*bind)(nb_obj_t self, nb_obj_t grid);
    // Shades one pixel of grid cell (cell_x, cell_y), as Palette and ColorConverter do.
    void (*get_color)(void *self, const _displayio_colorspace_t *colorspace,
                      const displayio_input_pixel_t *input, displayio_output_pixel_t *output,
                      uint16_t cell_x, uint16_t cell_y);
    // Whether what the shader produces changed since the last refresh, and clearing that.
    bool (*needs_refresh)(void *self);
    void (*finish_refresh)(void *self);
};
