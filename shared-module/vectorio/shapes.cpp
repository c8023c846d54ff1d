// The three shapes' geometry: pixel tests, bounding boxes and change notices.

#include <cstdlib>

#include "py/objexcept.h"
#include "shared-module/vectorio/circle.h"
#include "shared-module/vectorio/polygon.h"
#include "shared-module/vectorio/rectangle.h"

static void set_listener(vectorio_event_t *slot, vectorio_event_t on_dirty) {
    if (slot->obj != nullptr) {
        nb_raise_TypeError(NB_ERROR_TEXT("can only have one parent"));
    }
    *slot = on_dirty;
}

static void notify(const vectorio_event_t *on_dirty) {
    if (on_dirty->obj != nullptr) {
        on_dirty->event(on_dirty->obj);
    }
}

// ---- Circle -----------------------------------------------------------------------------------

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius,
                                          uint16_t color_index) {
    self->radius = radius;
    self->color_index = uint16_t(color_index + 1);
    self->on_dirty = {nullptr, nullptr};
}

void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty) {
    set_listener(&self->on_dirty, on_dirty);
}

uint32_t common_hal_vectorio_circle_get_pixel(void *self_in, int16_t x, int16_t y) {
    const vectorio_circle_t *self = static_cast<const vectorio_circle_t *>(self_in);
    int32_t a = std::abs(int32_t(x)), b = std::abs(int32_t(y)), r = self->radius;
    // The inner diamond needs no multiplication.
    if (r >= a + b || (r >= a && r >= b && r * r >= a * a + b * b)) {
        return self->color_index;
    }
    return 0;
}

void common_hal_vectorio_circle_get_area(void *self_in, displayio_area_t *out) {
    const vectorio_circle_t *self = static_cast<const vectorio_circle_t *>(self_in);
    int32_t r = self->radius;
    displayio_area_set(out, -r - 1, -r - 1, r + 1, r + 1);
}

void *common_hal_vectorio_circle_get_draw_protocol(nb_obj_t self) {
    return nb_obj_to_ptr<vectorio_circle_t>(self)->draw_protocol_instance;
}

void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, uint16_t radius) {
    self->radius = radius;
    notify(&self->on_dirty);
}

void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index) {
    self->color_index = uint16_t(color_index + 1);
    notify(&self->on_dirty);
}

// ---- Rectangle --------------------------------------------------------------------------------

void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width,
                                             uint16_t height, uint16_t color_index) {
    self->width = width;
    self->height = height;
    self->color_index = uint16_t(color_index + 1);
    self->on_dirty = {nullptr, nullptr};
}

void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self,
                                                vectorio_event_t on_dirty) {
    set_listener(&self->on_dirty, on_dirty);
}

uint32_t common_hal_vectorio_rectangle_get_pixel(void *self_in, int16_t x, int16_t y) {
    const vectorio_rectangle_t *self = static_cast<const vectorio_rectangle_t *>(self_in);
    return x >= 0 && y >= 0 && x < self->width && y < self->height ? self->color_index : 0;
}

void common_hal_vectorio_rectangle_get_area(void *self_in, displayio_area_t *out) {
    const vectorio_rectangle_t *self = static_cast<const vectorio_rectangle_t *>(self_in);
    displayio_area_set(out, 0, 0, self->width, self->height);
}

void *common_hal_vectorio_rectangle_get_draw_protocol(nb_obj_t self) {
    return nb_obj_to_ptr<vectorio_rectangle_t>(self)->draw_protocol_instance;
}

void common_hal_vectorio_rectangle_set_size(vectorio_rectangle_t *self, uint16_t width,
                                            uint16_t height) {
    self->width = width;
    self->height = height;
    notify(&self->on_dirty);
}

void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self,
                                                   uint16_t color_index) {
    self->color_index = uint16_t(color_index + 1);
    notify(&self->on_dirty);
}

// ---- Polygon ----------------------------------------------------------------------------------

void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, int16_t *points, uint16_t len,
                                           uint16_t color_index) {
    self->points_list = points;
    self->len = len;
    self->color_index = uint16_t(color_index + 1);
    self->on_dirty = {nullptr, nullptr};
}

void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty) {
    set_listener(&self->on_dirty, on_dirty);
}

uint32_t common_hal_vectorio_polygon_get_pixel(void *self_in, int16_t x, int16_t y) {
    const vectorio_polygon_t *self = static_cast<const vectorio_polygon_t *>(self_in);
    size_t n = self->len / 2;
    if (n == 0) {
        return 0;
    }
    const int16_t *p = self->points_list;
    int32_t winding = 0;
    for (size_t k = 0; k < n; ++k) {
        int64_t x1 = p[2 * k], y1 = p[2 * k + 1];
        size_t j = (k + 1) % n;
        int64_t x2 = p[2 * j], y2 = p[2 * j + 1];
        // 64 bits: products of coordinates across the whole int16 range overflow 32.
        int64_t cross = (y - y1) * (x2 - x1) - (x - x1) * (y2 - y1);
        if (y1 <= y) {
            if (y2 > y && cross > 0) {
                ++winding;
            }
        } else if (y2 <= y && cross < 0) {
            --winding;
        }
    }
    return winding != 0 ? self->color_index : 0;
}

void common_hal_vectorio_polygon_get_area(void *self_in, displayio_area_t *out) {
    const vectorio_polygon_t *self = static_cast<const vectorio_polygon_t *>(self_in);
    int32_t x1 = INT16_MAX, y1 = INT16_MAX, x2 = INT16_MIN, y2 = INT16_MIN;
    for (size_t i = 0; i + 1 < self->len; i += 2) {
        int32_t x = self->points_list[i], y = self->points_list[i + 1];
        x1 = x < x1 ? x : x1;
        x2 = x > x2 ? x : x2;
        y1 = y < y1 ? y : y1;
        y2 = y > y2 ? y : y2;
    }
    displayio_area_set(out, x1, y1, x2, y2);
}

void *common_hal_vectorio_polygon_get_draw_protocol(nb_obj_t self) {
    return nb_obj_to_ptr<vectorio_polygon_t>(self)->draw_protocol_instance;
}

void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, int16_t *points,
                                            uint16_t len) {
    self->points_list = points;
    self->len = len;
    notify(&self->on_dirty);
}

void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index) {
    self->color_index = uint16_t(color_index + 1);
    notify(&self->on_dirty);
}
