// Vector shapes as scene members: placement, dirty areas and the fill.

#include "shared-module/vectorio/vector_shape.h"

#include <cstddef>

#include "py/runtime.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-module/displayio/buffer.h"
#include "shared-module/displayio/group.h"
#include "shared-module/displayio/palette.h"

NB_DEFINE_TYPE(vectorio_vector_shape_type, 0, NB_QSTR_VectorShape, NB_TYPE_FLAG_NONE);

const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_protocol_impl = {
    vectorio_vector_shape_fill_area,         vectorio_vector_shape_get_dirty_area,
    vectorio_vector_shape_update_transform,  vectorio_vector_shape_finish_refresh,
    vectorio_vector_shape_get_refresh_areas, common_hal_vectorio_vector_shape_set_dirty,
    vectorio_vector_shape_set_in_group,
};

static vectorio_vector_shape_t *shape_of(void *self) {
    return static_cast<vectorio_vector_shape_t *>(self);
}

// The shape's box placed on the display by its position and transform.
static void placed_area(const vectorio_vector_shape_t *self, displayio_area_t *out) {
    displayio_area_t a;
    self->ishape.get_area(nb_obj_to_ptr<void>(self->ishape.shape), &a);
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int32_t x1 = a.x1, x2 = a.x2, y1 = a.y1, y2 = a.y2;
    int64_t x_offset, y_offset;
    if (!t->transpose_xy) {
        x_offset = t->x + int64_t(self->x) * t->dx;
        if (t->dx < 1) {
            x1 = 1 - x1;
            x2 = 1 - x2;
            x_offset -= 1;
        }
        y_offset = t->y + int64_t(self->y) * t->dy;
        if (t->dy < 1) {
            y1 = 1 - y1;
            y2 = 1 - y2;
            y_offset -= 1;
        }
    } else {
        x_offset = t->x + int64_t(self->y) * t->dx;
        if (t->dx < 1) {
            y1 = 1 - y1;
            y2 = 1 - y2;
            x_offset -= 1;
        }
        y_offset = t->y + int64_t(self->x) * t->dy;
        if (t->dy < 1) {
            x1 = 1 - x1;
            x2 = 1 - x2;
            y_offset -= 1;
        }
        int32_t s1 = x1, s2 = x2;
        x1 = y1;
        x2 = y2;
        y1 = s1;
        y2 = s2;
    }
    if (x1 > x2) {
        int32_t s = x1;
        x1 = x2;
        x2 = s;
    }
    if (y1 > y2) {
        int32_t s = y1;
        y1 = y2;
        y2 = s;
    }
    out->x1 = displayio_clamp16(x1 + x_offset);
    out->x2 = displayio_clamp16(x2 + x_offset);
    out->y1 = displayio_clamp16(y1 + y_offset);
    out->y2 = displayio_clamp16(y2 + y_offset);
}

// Display pixel (X, Y) in shape coordinates.
static void to_shape(const vectorio_vector_shape_t *self, int32_t X, int32_t Y, int16_t *sx,
                     int16_t *sy) {
    const displayio_buffer_transform_t *t = self->absolute_transform;
    int64_t u, v;
    if (!t->transpose_xy) {
        u = X - t->x - int64_t(self->x) * t->dx;
        v = Y - t->y - int64_t(self->y) * t->dy;
        if (t->dx <= 0) {
            u = -u - 1;
        }
        if (t->dy <= 0) {
            v = -v - 1;
        }
    } else {
        u = Y - t->y - int64_t(self->x) * t->dy;
        v = X - t->x - int64_t(self->y) * t->dx;
        if (t->dx <= 0) {
            v = -v - 1;
        }
        if (t->dy <= 0) {
            u = -u - 1;
        }
    }
    *sx = displayio_clamp16(u);
    *sy = displayio_clamp16(v);
}

vectorio_vector_shape_t *vectorio_vector_shape_new(vectorio_ishape_t ishape, nb_obj_t pixel_shader,
                                                   nb_int_t x, nb_int_t y) {
    int16_t px = int16_t(nb_arg_validate_int_range(x, INT16_MIN, INT16_MAX, NB_QSTR_x));
    int16_t py = int16_t(nb_arg_validate_int_range(y, INT16_MIN, INT16_MAX, NB_QSTR_y));
    vectorio_vector_shape_t *self =
        nb_obj_malloc<vectorio_vector_shape_t>(&vectorio_vector_shape_type);
    self->ishape = ishape;
    self->pixel_shader = pixel_shader;
    self->x = px;
    self->y = py;
    self->absolute_transform = &null_transform;
    displayio_area_set_empty(&self->ephemeral_dirty_area);
    self->ephemeral_dirty_area.next = nullptr;
    self->current_area.next = nullptr;
    self->current_area_dirty = true;
    self->hidden = false;
    self->in_group = false;
    self->parent = NB_OBJ_NULL;
    placed_area(self, &self->current_area);
    return self;
}

void common_hal_vectorio_vector_shape_set_dirty(void *self_in) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_t now;
    placed_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        displayio_area_union(&self->current_area, &self->ephemeral_dirty_area,
                             &self->ephemeral_dirty_area);
        displayio_area_copy(&now, &self->current_area);
    }
    self->current_area_dirty = true;
}

bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int16_t x,
                                               int16_t y) {
    int16_t sx, sy;
    to_shape(self, x, y, &sx, &sy);
    return self->ishape.get_pixel(nb_obj_to_ptr<void>(self->ishape.shape), sx, sy) != 0;
}

void common_hal_vectorio_vector_shape_set_position(vectorio_vector_shape_t *self, int16_t x,
                                                   int16_t y) {
    if (self->x == x && self->y == y) {
        return;
    }
    self->x = x;
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    self->hidden = hidden;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self,
                                                       nb_obj_t pixel_shader) {
    self->pixel_shader = pixel_shader;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

// ---- The draw protocol -------------------------------------------------------------------------

bool vectorio_vector_shape_fill_area(void *self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask,
                                     uint32_t *buffer) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_t overlap;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    bool full = displayio_area_equal(&overlap, area);
    uint32_t w = displayio_area_width(area);
    void *shape = nb_obj_to_ptr<void>(self->ishape.shape);
    bool palette = nb_obj_is_exact_type(self->pixel_shader, &displayio_palette_type);
    for (int32_t Y = overlap.y1; Y < overlap.y2; ++Y) {
        uint32_t row = uint32_t(Y - area->y1);
        for (int32_t X = overlap.x1; X < overlap.x2; ++X) {
            uint32_t column = uint32_t(X - area->x1);
            uint32_t index = row * w + column;
            uint32_t bit = 1u << (index & 31);
            if (mask[index >> 5] & bit) {
                continue; // a layer in front drew it
            }
            int16_t sx, sy;
            to_shape(self, X, Y, &sx, &sy);
            uint32_t inside = self->ishape.get_pixel(shape, sx, sy);
            if (inside == 0) {
                full = false;
                continue;
            }
            displayio_input_pixel_t in = {inside - 1, uint16_t(sx), uint16_t(sy),
                                          0,          uint16_t(sx), uint16_t(sy)};
            displayio_output_pixel_t out = {0, true};
            if (palette) {
                displayio_palette_get_color(nb_obj_to_ptr<displayio_palette_t>(self->pixel_shader),
                                            colorspace, &in, &out);
            } else {
                displayio_colorconverter_convert(
                    nb_obj_to_ptr<displayio_colorconverter_t>(self->pixel_shader), colorspace, &in,
                    &out);
            }
            if (!out.opaque) {
                full = false;
                continue;
            }
            mask[index >> 5] |= bit;
            displayio_store_pixel(colorspace, buffer, index, row, column, w, out.pixel);
        }
    }
    return full;
}

bool vectorio_vector_shape_get_dirty_area(void *self_in, displayio_area_t *out) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, out);
    return true;
}

void vectorio_vector_shape_update_transform(void *self_in, const displayio_buffer_transform_t *t) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    self->absolute_transform = t != nullptr ? t : &null_transform;
    self->parent = t != nullptr ? NB_OBJ_FROM_PTR(displayio_group_of_transform(t)) : NB_OBJ_NULL;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

static bool shader_needs_refresh(nb_obj_t shader) {
    return nb_obj_is_exact_type(shader, &displayio_palette_type) &&
           displayio_palette_needs_refresh(nb_obj_to_ptr<displayio_palette_t>(shader));
}

displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self_in, displayio_area_t *tail) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    bool changed = self->current_area_dirty || shader_needs_refresh(self->pixel_shader);
    bool vacated = !displayio_area_empty(&self->ephemeral_dirty_area);
    if (!changed) {
        if (!vacated) {
            return tail;
        }
        self->ephemeral_dirty_area.next = tail;
        return &self->ephemeral_dirty_area;
    }
    if (!vacated) {
        self->current_area_dirty = true; // so that finishing also clears a palette change
        self->current_area.next = tail;
        return &self->current_area;
    }
    displayio_area_t both, u;
    uint32_t overlap =
        displayio_area_compute_overlap(&self->current_area, &self->ephemeral_dirty_area, &both)
            ? displayio_area_size(&both)
            : 0;
    displayio_area_union(&self->current_area, &self->ephemeral_dirty_area, &u);
    uint32_t c = displayio_area_size(&self->current_area);
    uint32_t e = displayio_area_size(&self->ephemeral_dirty_area);
    int64_t added = int64_t(displayio_area_size(&u)) + overlap - e - c;
    if (added > int64_t(e < c ? e : c)) {
        self->current_area.next = tail;
        self->ephemeral_dirty_area.next = &self->current_area;
        return &self->ephemeral_dirty_area;
    }
    displayio_area_copy(&u, &self->ephemeral_dirty_area);
    self->ephemeral_dirty_area.next = tail;
    return &self->ephemeral_dirty_area;
}

void vectorio_vector_shape_finish_refresh(void *self_in) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    if (displayio_area_empty(&self->ephemeral_dirty_area) && !self->current_area_dirty) {
        return;
    }
    displayio_area_set_empty(&self->ephemeral_dirty_area);
    self->current_area_dirty = false;
    self->ephemeral_dirty_area.next = nullptr;
    self->current_area.next = nullptr;
    if (nb_obj_is_exact_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh(nb_obj_to_ptr<displayio_palette_t>(self->pixel_shader));
    }
}

bool vectorio_vector_shape_set_in_group(void *self_in, bool in_group) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}
