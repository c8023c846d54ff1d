// The members every vector shape type shares.

#include "shared-bindings/vectorio/vector_shape.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/palette.h"

// Python attribute access and contains() calls on a shape become reads and calls on its companion
// vectorio_vector_shape_t. Getters look the companion up and read its fields directly, while
// setters check the Python value first and then hand it to a common_hal_vectorio_vector_shape_*
// function, so a rejected value leaves the shape as it was. Numbers for x, y, location and
// contains all pass through one int16_t conversion. The shader check compares exact types, so None
// or an instance of a subclass is refused too.
nb_obj_t vectorio_check_pixel_shader(nb_obj_t shader) {
    if (!nb_obj_is_exact_type(shader, &displayio_palette_type) &&
        !nb_obj_is_exact_type(shader, &displayio_colorconverter_type)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("unsupported %q type"),
                                unsigned(NB_QSTR_pixel_shader));
    }
    return shader;
}

// Asks the shape's type for its draw protocol, then lets that protocol map the object to its
// companion, so one set of members serves different shape types. The static_cast checks nothing at
// run time: a type using these members must return a vectorio_vector_shape_t from
// draw_get_protocol_self.
vectorio_vector_shape_t *vectorio_shape_companion(nb_obj_t shape) {
    const vectorio_draw_protocol_t *proto = static_cast<const vectorio_draw_protocol_t *>(
        nb_proto_get_or_throw(NB_QSTR_protocol_draw, shape));
    return static_cast<vectorio_vector_shape_t *>(proto->draw_get_protocol_self(shape));
}

// The type check comes first, then the range check, which makes the narrowing cast lossless: 32767
// passes, but 32768 is refused instead of wrapping to -32768.
static int16_t coordinate(nb_obj_t v, qstr name) {
    nb_int_t i = nb_arg_validate_type_int(v, name);
    return int16_t(nb_arg_validate_int_range(i, INT16_MIN, INT16_MAX, name));
}

static nb_obj_t shape_get_x(nb_obj_t self) {
    return nb_obj_new_small_int(vectorio_shape_companion(self)->x);
}
static NB_DEFINE_CONST_FUN_OBJ_1(shape_get_x_obj, shape_get_x);
static nb_obj_t shape_set_x(nb_obj_t self, nb_obj_t v) {
    vectorio_vector_shape_t *s = vectorio_shape_companion(self);
    // The position is set as a pair, so the current y is passed back unchanged.
    common_hal_vectorio_vector_shape_set_position(s, coordinate(v, NB_QSTR_x), s->y);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(shape_set_x_obj, shape_set_x);
// The slots hold getter, setter and deleter; None in the last means the attribute can't be
// deleted. The extern declaration in the header gives this const object external linkage, which
// C++ would otherwise deny it.
const nb_obj_property_t vectorio_vector_shape_x_obj = {
    {&nb_type_property}, NB_ROM_PTR(&shape_get_x_obj), NB_ROM_PTR(&shape_set_x_obj), nb_const_none};

static nb_obj_t shape_get_y(nb_obj_t self) {
    return nb_obj_new_small_int(vectorio_shape_companion(self)->y);
}
static NB_DEFINE_CONST_FUN_OBJ_1(shape_get_y_obj, shape_get_y);
static nb_obj_t shape_set_y(nb_obj_t self, nb_obj_t v) {
    vectorio_vector_shape_t *s = vectorio_shape_companion(self);
    common_hal_vectorio_vector_shape_set_position(s, s->x, coordinate(v, NB_QSTR_y));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(shape_set_y_obj, shape_set_y);
const nb_obj_property_t vectorio_vector_shape_y_obj = {
    {&nb_type_property}, NB_ROM_PTR(&shape_get_y_obj), NB_ROM_PTR(&shape_set_y_obj), nb_const_none};

static nb_obj_t shape_get_location(nb_obj_t self) {
    vectorio_vector_shape_t *s = vectorio_shape_companion(self);
    // The tuple is a snapshot: moving the shape later doesn't change it.
    nb_obj_t items[2] = {nb_obj_new_small_int(s->x), nb_obj_new_small_int(s->y)};
    return nb_obj_new_tuple(2, items);
}
static NB_DEFINE_CONST_FUN_OBJ_1(shape_get_location_obj, shape_get_location);
static nb_obj_t shape_set_location(nb_obj_t self, nb_obj_t v) {
    vectorio_vector_shape_t *s = vectorio_shape_companion(self);
    // An exact match is required, so a list or a tuple subclass is refused even with two items.
    if (!nb_obj_is_exact_type(v, &nb_type_tuple)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_location), unsigned(NB_QSTR_tuple),
                                unsigned(nb_obj_get_type_qstr(v)));
    }
    size_t n;
    nb_obj_t *items;
    nb_obj_get_array(v, &n, &items);
    // Must come before items[0] and items[1] are read, since a shorter tuple has no such entries.
    nb_arg_validate_length(n, 2, NB_QSTR_location);
    // Both values are converted before anything is stored. With (5, 40000) the y conversion raises
    // and the shape keeps its old x as well.
    int16_t x = coordinate(items[0], NB_QSTR_x);
    int16_t y = coordinate(items[1], NB_QSTR_y);
    common_hal_vectorio_vector_shape_set_position(s, x, y);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(shape_set_location_obj, shape_set_location);
const nb_obj_property_t vectorio_vector_shape_location_obj = {{&nb_type_property},
                                                              NB_ROM_PTR(&shape_get_location_obj),
                                                              NB_ROM_PTR(&shape_set_location_obj),
                                                              nb_const_none};

static nb_obj_t shape_get_hidden(nb_obj_t self) {
    return nb_obj_new_bool(vectorio_shape_companion(self)->hidden);
}
static NB_DEFINE_CONST_FUN_OBJ_1(shape_get_hidden_obj, shape_get_hidden);
static nb_obj_t shape_set_hidden(nb_obj_t self, nb_obj_t v) {
    // Takes the truth value of any object, so 0 or None shows the shape and 1 hides it.
    common_hal_vectorio_vector_shape_set_hidden(vectorio_shape_companion(self), nb_obj_is_true(v));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(shape_set_hidden_obj, shape_set_hidden);
const nb_obj_property_t vectorio_vector_shape_hidden_obj = {{&nb_type_property},
                                                            NB_ROM_PTR(&shape_get_hidden_obj),
                                                            NB_ROM_PTR(&shape_set_hidden_obj),
                                                            nb_const_none};

static nb_obj_t shape_get_pixel_shader(nb_obj_t self) {
    return vectorio_shape_companion(self)->pixel_shader;
}
static NB_DEFINE_CONST_FUN_OBJ_1(shape_get_pixel_shader_obj, shape_get_pixel_shader);
static nb_obj_t shape_set_pixel_shader(nb_obj_t self, nb_obj_t v) {
    vectorio_vector_shape_t *s = vectorio_shape_companion(self);
    common_hal_vectorio_vector_shape_set_pixel_shader(s, vectorio_check_pixel_shader(v));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(shape_set_pixel_shader_obj, shape_set_pixel_shader);
const nb_obj_property_t vectorio_vector_shape_pixel_shader_obj = {
    {&nb_type_property},
    NB_ROM_PTR(&shape_get_pixel_shader_obj),
    NB_ROM_PTR(&shape_set_pixel_shader_obj),
    nb_const_none};

static nb_obj_t shape_contains(nb_obj_t self, nb_obj_t x, nb_obj_t y) {
    vectorio_vector_shape_t *s = vectorio_shape_companion(self);
    // A point outside the int16_t range raises instead of giving False, as in contains(40000, 0).
    // C++ leaves the order of the two conversions open, so when both are bad either one may be
    // reported.
    return nb_obj_new_bool(common_hal_vectorio_vector_shape_contains(s, coordinate(x, NB_QSTR_x),
                                                                     coordinate(y, NB_QSTR_y)));
}
NB_DEFINE_CONST_FUN_OBJ_3(vectorio_vector_shape_contains_obj, shape_contains);
