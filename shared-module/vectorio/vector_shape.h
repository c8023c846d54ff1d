#pragma once
// The scene member behind every vector shape: position, visibility, shader, placement on the
// display, dirty areas and the per-pixel fill. The shape objects (Circle, Rectangle, Polygon)
// hold only their geometry and tell their companion when it changes.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorconverter.h"
#include "shared-module/displayio/draw_protocol.h"

// What the companion asks of its shape.
struct vectorio_ishape_t {
    nb_obj_t shape;
    // The bounding box in shape coordinates (half-open).
    void (*get_area)(void *shape, displayio_area_t *out);
    // 0 outside, else the colour index + 1.
    uint32_t (*get_pixel)(void *shape, int16_t x, int16_t y);
};

// A shape's one listener: the companion and its set-dirty operation.
struct vectorio_event_t {
    void *obj;
    void (*event)(void *obj);
};

struct vectorio_vector_shape_t {
    nb_obj_base_t base;
    vectorio_ishape_t ishape;
    nb_obj_t pixel_shader; // a Palette or ColorConverter
    int16_t x;
    int16_t y;
    const displayio_buffer_transform_t *absolute_transform; // the null transform outside groups
    displayio_area_t ephemeral_dirty_area;                  // vacated by the shape, to redraw
    displayio_area_t current_area;                          // the shape's box on the display
    bool current_area_dirty;
    bool hidden;
    bool in_group;
    // The group whose transform absolute_transform is, kept reachable while the shape is.
    nb_obj_t parent;
};

// The companion's type (not exported by the module).
extern const nb_obj_type_def_t<0> vectorio_vector_shape_type;

// The draw protocol table every shape type's protocol record names.
extern const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl;

// A new companion for shape at (x, y) with pixel_shader (checked by the caller); the caller
// registers it as the shape's listener. Raises ValueError "%q must be %d-%d" for x or y outside
// the int16 range; MemoryError.
vectorio_vector_shape_t *vectorio_vector_shape_new(vectorio_ishape_t ishape, nb_obj_t pixel_shader,
                                                   nb_int_t x, nb_int_t y);
// Recomputes the placed box; a moved box leaves its old place to redraw.
void common_hal_vectorio_vector_shape_set_dirty(void *self);
// True when display pixel (x, y) lies inside the shape as placed now.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_position(vectorio_vector_shape_t *self, int16_t x,
                                                   int16_t y);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self,
                                                       nb_obj_t pixel_shader);

bool vectorio_vector_shape_fill_area(void *self, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask,
                                     uint32_t *buffer);
bool vectorio_vector_shape_get_dirty_area(void *self, displayio_area_t *out);
void vectorio_vector_shape_update_transform(void *self, const displayio_buffer_transform_t *t);
void vectorio_vector_shape_finish_refresh(void *self);
displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self, displayio_area_t *tail);
bool vectorio_vector_shape_set_in_group(void *self, bool in_group);
