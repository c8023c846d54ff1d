#pragma once
// vectorio.Rectangle: width x height pixels from the shape's origin.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/vector_shape.h"

struct vectorio_rectangle_t {
    nb_obj_base_t base;
    uint16_t width;
    uint16_t height;
    uint16_t color_index; // the index + 1
    vectorio_event_t on_dirty;
    vectorio_vector_shape_t *draw_protocol_instance;
};

void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width,
                                             uint16_t height, uint16_t color_index);
void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self,
                                                vectorio_event_t on_dirty);
uint32_t common_hal_vectorio_rectangle_get_pixel(void *self, int16_t x, int16_t y);
void common_hal_vectorio_rectangle_get_area(void *self, displayio_area_t *out);
void *common_hal_vectorio_rectangle_get_draw_protocol(nb_obj_t self);
void common_hal_vectorio_rectangle_set_size(vectorio_rectangle_t *self, uint16_t width,
                                            uint16_t height);
void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self,
                                                   uint16_t color_index);
