#pragma once
// vectorio.Circle: a disc of `radius` around the shape's origin.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/vector_shape.h"

struct vectorio_circle_t {
    nb_obj_base_t base;
    uint16_t radius;
    uint16_t color_index; // the index + 1, so that 0 means outside
    vectorio_event_t on_dirty;
    vectorio_vector_shape_t *draw_protocol_instance;
};

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius,
                                          uint16_t color_index);
// Registers the one listener; TypeError "can only have one parent" for a second.
void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty);
uint32_t common_hal_vectorio_circle_get_pixel(void *self, int16_t x, int16_t y);
void common_hal_vectorio_circle_get_area(void *self, displayio_area_t *out);
void *common_hal_vectorio_circle_get_draw_protocol(nb_obj_t self);
void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius);
void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index);
