#pragma once
// displayio.TileGrid. Positions and tile indices passed here are checked by the caller.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/tilegrid.h"

extern const nb_obj_type_def_t<3> displayio_tilegrid_type;

// A width x height grid of tile_width x tile_height tiles of bitmap (which holds
// bitmap_width_in_tiles x bitmap_height_in_tiles of them), every cell showing default_tile, at
// (x, y) in its parent's coordinates. Raises MemoryError.
void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, nb_obj_t bitmap,
                                             uint16_t bitmap_width_in_tiles,
                                             uint16_t bitmap_height_in_tiles, nb_obj_t pixel_shader,
                                             uint16_t width, uint16_t height, uint16_t tile_width,
                                             uint16_t tile_height, int16_t x, int16_t y,
                                             uint16_t default_tile);
int16_t common_hal_displayio_tilegrid_get_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
int16_t common_hal_displayio_tilegrid_get_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
bool common_hal_displayio_tilegrid_get_flip_x(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip_x);
bool common_hal_displayio_tilegrid_get_flip_y(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip_y);
bool common_hal_displayio_tilegrid_get_transpose_xy(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose);
nb_obj_t common_hal_displayio_tilegrid_get_pixel_shader(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self,
                                                    nb_obj_t pixel_shader);
nb_obj_t common_hal_displayio_tilegrid_get_bitmap(displayio_tilegrid_t *self);
// Shows bitmap (of the same size as the old one) instead.
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, nb_obj_t bitmap);
// True when (x, y) in the parent's coordinates lies on the grid.
bool common_hal_displayio_tilegrid_contains(displayio_tilegrid_t *self, int32_t x, int32_t y);
// Makes cell (x, y) the one drawn at the top-left (scrolling); redraws the grid.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// Stores tile_index at cell (x, y) and marks that tile dirty.
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y,
                                            uint16_t tile_index);
