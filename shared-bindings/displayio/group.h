#pragma once
// displayio.Group. Indices passed here are already normalised by the caller.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "shared-module/displayio/group.h"

extern const nb_obj_type_def_t<5> displayio_group_type;

// An empty, visible group at (x, y) scaled by scale (1-32767), in no group. Raises MemoryError.
void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x,
                                          int16_t y);
bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
nb_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
// Inserts layer before position index (0 .. len). Raises RuntimeError "Read-only", ValueError
// "Layer already in a group" (also for a group that would contain itself) and "Layer must be a
// Group or TileGrid subclass", and RuntimeError "maximum recursion depth exceeded" for groups
// nested more than 32 deep; nothing changes then.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, nb_obj_t layer);
// Removes and returns the layer at index (< len); what it drew is redrawn. Raises RuntimeError
// "Read-only".
nb_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
// Replaces the layer at index by layer (added first, then the old one removed); raises as
// insert.
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, nb_obj_t layer);
// The first position holding a layer equal to layer, or -1.
nb_int_t common_hal_displayio_group_index(displayio_group_t *self, nb_obj_t layer);
// Sorts the members as list.sort(*args, **kw_args) does; a changed order redraws what the group
// drew. Raises what the sort raises.
void common_hal_displayio_group_sort(displayio_group_t *self, size_t n_args, const nb_obj_t *args,
                                     nb_map_t *kw_args);
