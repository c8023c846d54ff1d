#pragma once
// vectorio.Polygon: the points' outline filled by the non-zero winding rule.

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/vector_shape.h"

struct vectorio_polygon_t {
    nb_obj_base_t base;
    int16_t *points_list; // x and y alternating, raw heap memory
    uint16_t len;         // int16 values: twice the points
    uint16_t color_index; // the index + 1
    vectorio_event_t on_dirty;
    vectorio_vector_shape_t *draw_protocol_instance;
};

// Takes points (len int16 values, the caller's heap block) as the outline.
void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, int16_t *points, uint16_t len,
                                           uint16_t color_index);
void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty);
uint32_t common_hal_vectorio_polygon_get_pixel(void *self, int16_t x, int16_t y);
void common_hal_vectorio_polygon_get_area(void *self, displayio_area_t *out);
void *common_hal_vectorio_polygon_get_draw_protocol(nb_obj_t self);
// Replaces the outline and tells the listener.
void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, int16_t *points,
                                            uint16_t len);
void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index);
