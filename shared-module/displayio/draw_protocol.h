#pragma once
// The draw protocol: how a group reaches scene members that are neither tile grids nor groups
// (vector shapes). A type offers it through its protocol slot; the group looks it up before
// testing for tile grids and groups.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorconverter.h"

struct vectorio_draw_protocol_impl_t {
    // Renders into buffer as displayio_tilegrid_fill_area does; true when it covered area.
    bool (*draw_fill_area)(void *self, const _displayio_colorspace_t *colorspace,
                           const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
    // The area drawn at the last refresh into out; false when nothing was drawn.
    bool (*draw_get_dirty_area)(void *self, displayio_area_t *out);
    // Joins (t non-null) or leaves (null) a parent's transform.
    void (*draw_update_transform)(void *self, const displayio_buffer_transform_t *t);
    void (*draw_finish_refresh)(void *self);
    // Links the member's dirty areas in front of tail; returns the new head.
    displayio_area_t *(*draw_get_refresh_areas)(void *self, displayio_area_t *tail);
    void (*draw_set_dirty)(void *self);
    // Sets whether the member is in a group; returns whether it already was.
    bool (*draw_set_in_group)(void *self, bool in_group);
};

struct vectorio_draw_protocol_t {
    uint16_t name; // NB_QSTR_protocol_draw
    // The native object behind a Python object of the type.
    void *(*draw_get_protocol_self)(nb_obj_t self);
    const vectorio_draw_protocol_impl_t *draw_protocol_impl;
};
