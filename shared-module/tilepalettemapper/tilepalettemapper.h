#pragma once
// TilePaletteMapper: a shader that gives every cell of one tile grid its own table from bitmap
// values to inputs of an underlying Palette or ColorConverter.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorconverter.h"

struct tilepalettemapper_tilepalettemapper_t {
    nb_obj_base_t base;
    nb_obj_t pixel_shader;   // the Palette or ColorConverter
    nb_obj_t tilegrid;       // the bound grid, None until bound
    uint16_t width_in_tiles; // 0 until bound
    uint16_t height_in_tiles;
    uint16_t input_color_count;
    uint32_t **tile_mappings; // one table of input_color_count values per cell, row-major
};

// Binds the mapper to grid (a TileGrid record): the cell tables start as the identity for a
// palette, zeros for a converter. RuntimeError "TilePaletteMapper may only be bound to a TileGrid
// once" when it is bound to another grid already; MemoryError.
void tilepalettemapper_tilepalettemapper_bind(nb_obj_t self, nb_obj_t grid);
// Shades one pixel of cell (x_tile_index, y_tile_index): its value through that cell's table
// (values without an entry, and cells outside the grid, as they are), then the underlying shader.
void tilepalettemapper_tilepalettemapper_get_color(void *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output,
                                                   uint16_t x_tile_index, uint16_t y_tile_index);
