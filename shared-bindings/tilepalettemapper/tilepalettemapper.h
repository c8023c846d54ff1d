#pragma once
// tilepalettemapper.TilePaletteMapper. Cell positions passed here are checked by the caller.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/tilepalettemapper/tilepalettemapper.h"

struct nb_obj_module_t;

extern const nb_obj_type_def_t<4> tilepalettemapper_tilepalettemapper_type;
// The tilepalettemapper module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_tilepalettemapper;

// An unbound mapper over pixel_shader (a Palette or ColorConverter, checked by the caller) for
// bitmap values 0 .. input_color_count - 1.
void common_hal_tilepalettemapper_tilepalettemapper_construct(
    tilepalettemapper_tilepalettemapper_t *self, nb_obj_t pixel_shader, uint16_t input_color_count);
// The table of cell (x, y) of a bound mapper: input_color_count values.
uint32_t *
common_hal_tilepalettemapper_tilepalettemapper_cell(tilepalettemapper_tilepalettemapper_t *self,
                                                    uint16_t x, uint16_t y);
// The largest value a table entry may hold: the palette's last index, or 0xFFFFFF.
uint32_t common_hal_tilepalettemapper_tilepalettemapper_max_value(
    tilepalettemapper_tilepalettemapper_t *self);
// Marks cell (x, y) of the bound grid dirty.
void common_hal_tilepalettemapper_tilepalettemapper_mark_dirty(
    tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y);
// Whether the underlying palette changed since the last refresh, and clearing that.
bool tilepalettemapper_tilepalettemapper_needs_refresh(void *self);
void tilepalettemapper_tilepalettemapper_finish_refresh(void *self);
