#pragma once
// TileGrid: a grid of tiles cut from one source bitmap and coloured by a pixel shader, with the
// change tracking and the per-pixel fill the refresh engine calls.
//
// Areas: current_area is the display rectangle the grid covers now, previous_area the one drawn
// at the last refresh (empty before the first), dirty_area the changed part in the grid's own
// unscaled pixels (and the area reported for it).

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorconverter.h"

struct displayio_tilegrid_t {
    nb_obj_base_t base;
    nb_obj_t bitmap;       // a Bitmap or OnDiskBitmap
    nb_obj_t pixel_shader; // a Palette, ColorConverter or TilePaletteMapper; None: values as is
    int16_t x;
    int16_t y;
    uint16_t pixel_width;  // width_in_tiles * tile_width
    uint16_t pixel_height; // height_in_tiles * tile_height
    uint16_t bitmap_width_in_tiles;
    uint16_t tiles_in_bitmap;
    uint16_t width_in_tiles;
    uint16_t height_in_tiles;
    uint16_t tile_width;
    uint16_t tile_height;
    uint16_t top_left_x; // the grid cell drawn at the top-left
    uint16_t top_left_y;
    union {
        uint8_t *tiles;          // row-major indices, two bytes each above 255 tiles
        uint8_t tiles_inline[4]; // small grids keep them here (inline_tiles)
    };
    const displayio_buffer_transform_t *absolute_transform; // the parent's; null: no parent
    displayio_area_t dirty_area;
    displayio_area_t previous_area;
    displayio_area_t current_area;
    bool partial_change : 1;
    bool full_change : 1;
    bool moved : 1;
    bool inline_tiles : 1;
    bool in_group : 1;
    bool flip_x : 1;
    bool flip_y : 1;
    bool transpose_xy : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool rendered_hidden : 1;
    // The group this grid is in (its transform lives there), kept reachable while the grid is.
    nb_obj_t parent;
};

// Renders the grid's part of area into buffer (area's pixels row by row, in the colour space's
// depth), skipping and then marking the pixels of mask (one bit per buffer pixel) that a layer
// nearer the front wrote. True when the grid covered the whole area opaquely.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self,
                                  const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
// Links this grid's dirty areas in front of tail and returns the new head.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self,
                                                       displayio_area_t *tail);
// After every display refreshed: current becomes previous, change flags and the shader's and
// bitmap's pending changes are cleared.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
// Joins a parent's transform t (recomputing the current area; the grid counts as moved) or
// leaves it (null).
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self,
                                         const displayio_buffer_transform_t *t);
// Copies previous_area into out; true when it is non-empty.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *out);
// Hiding by a parent group; un-hiding redraws the grid.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
// True once a hidden grid has reported the area it vacated.
bool displayio_tilegrid_get_rendered_hidden(displayio_tilegrid_t *self);
// Grows dirty_area by the tile shown at grid cell (x, y).
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
