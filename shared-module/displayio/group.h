#pragma once
// Group: an inner node of a scene. It places, scales and hides its children and makes the two
// walks of a refresh over them: collecting dirty areas and filling a buffer front to back.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorconverter.h"

struct displayio_group_t {
    nb_obj_base_t base;
    nb_obj_t members;                                // a list of the children, bottom first
    displayio_buffer_transform_t absolute_transform; // valid while in_group
    displayio_area_t dirty_area; // union of the areas vacated by removed children
    int16_t x;
    int16_t y;
    uint16_t scale;
    bool item_removed : 1;
    bool in_group : 1;
    bool hidden : 1;
    bool hidden_by_parent : 1;
    bool readonly : 1;
    // The transform this group's own is made from (the parent group's or a display's), so that
    // changing x, y or scale recomputes it exactly; null while not in a group.
    const displayio_buffer_transform_t *parent_transform;
    // The group this one is in, kept reachable while this one is; null at the top.
    nb_obj_t parent;
};

// The group whose absolute_transform t is: a group hands its members only its own transform, so
// a member can keep that group reachable.
inline displayio_group_t *displayio_group_of_transform(const displayio_buffer_transform_t *t) {
    return reinterpret_cast<displayio_group_t *>(reinterpret_cast<uintptr_t>(t) -
                                                 offsetof(displayio_group_t, absolute_transform));
}

// Renders the children, topmost first, into buffer (see displayio_tilegrid_fill_area); stops at
// the first child that covered area opaquely and returns true then.
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
// Links the areas to redraw (vacated by removed children, then every child's, topmost first) in
// front of tail and returns the new head.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self,
                                                    displayio_area_t *tail);
// After every display refreshed.
void displayio_group_finish_refresh(displayio_group_t *self);
// Takes the parent's transform t (null: leaves it) and passes the result to every child.
// Raises RuntimeError for scenes nested deeper than the machine stack allows.
void displayio_group_update_transform(displayio_group_t *self,
                                      const displayio_buffer_transform_t *t);
// The union of what the children drew at the last refresh, plus the vacated areas; false when
// there is none.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *out);
// Hiding by a parent group.
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
