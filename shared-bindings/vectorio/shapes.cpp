// vectorio.Circle, Rectangle and Polygon: argument checking and the Python types.

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/vectorio/vectorio.h"
#include "shared-bindings/vectorio/vector_shape.h"
#include "shared-module/vectorio/circle.h"
#include "shared-module/vectorio/polygon.h"
#include "shared-module/vectorio/rectangle.h"

// Exposes circles, rectangles and polygons to Python. Each constructor checks its own arguments,
// fills a shape record, describes it as an ishape (the object with its area and pixel functions)
// and calls attach, which creates the companion vector shape from the shader and position and
// links the two. Properties such as radius or points work on the shape record, while x, y,
// location, hidden, pixel_shader and contains are shared entries from vector_shape.h. The listener
// set in attach connects a shape's changes to its companion.
static nb_int_t int_value(nb_obj_t v, qstr name) {
    return nb_arg_validate_type_int(v, name);
}

// A written size: truncation would wrap, so the magnitude is checked instead.
static uint16_t size_value(nb_obj_t v, qstr name, nb_int_t max) {
    nb_int_t i = int_value(v, name);
    // With max 32766, a written -7 becomes 7 and 0 is accepted, while 40000 raises. Both limits in
    // use lie below 65536, so the cast loses nothing.
    return uint16_t(nb_arg_validate_int_range(i < 0 ? -i : i, 0, max, name));
}

// The arguments after a shape's own: x, y and color_index, at vals[first ..].
struct shape_args_t {
    // Still unchecked Python values; attach validates and converts them.
    nb_obj_t pixel_shader;
    nb_obj_t x;
    nb_obj_t y;
};

// Makes the companion of shape and registers it as the shape's listener.
template <typename S>
static void attach(S *shape, vectorio_ishape_t ishape, const shape_args_t &a,
                   void (*set_on_dirty)(S *, vectorio_event_t)) {
    // Shader, x and y are all checked before the shape is linked to anything. A refused argument
    // leaves only a record that the constructor has not returned to anyone.
    nb_obj_t shader = vectorio_check_pixel_shader(a.pixel_shader);
    vectorio_vector_shape_t *companion = vectorio_vector_shape_new(
        ishape, shader, int_value(a.x, NB_QSTR_x), int_value(a.y, NB_QSTR_y));
    // From here the two refer to each other: the companion has the shape inside ishape, and the
    // shape has the companion in this field.
    shape->draw_protocol_instance = companion;
    // The listener is a pair of companion and function to call with it. It is installed last, when
    // the companion is complete.
    set_on_dirty(shape, {companion, common_hal_vectorio_vector_shape_set_dirty});
}

// A table row for a required keyword. The null default is never used, because parsing raises when
// the argument is missing.
#define SHAPE_ARG(NAME)                                                                            \
    {                                                                                              \
        NAME, NB_ARG_OBJ | NB_ARG_KW_ONLY | NB_ARG_REQUIRED, {                                     \
            .u_obj = NB_OBJ_NULL                                                                   \
        }                                                                                          \
    }
// Expands to the last three rows of each constructor's table, all optional with default 0. The
// enums there must therefore end in ARG_x, ARG_y, ARG_color_index, in this order.
#define SHAPE_TAIL_ARGS                                                                            \
    {NB_QSTR_x, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_obj_new_small_int(0)}},                  \
        {NB_QSTR_y, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_obj_new_small_int(0)}}, {            \
        NB_QSTR_color_index, NB_ARG_OBJ | NB_ARG_KW_ONLY, {                                        \
            .u_obj = nb_obj_new_small_int(0)                                                       \
        }                                                                                          \
    }

// Out-of-range values wrap instead of raising: 70000 gives 4464 and -1 gives 65535.
static uint16_t color_index_of(nb_obj_t v) {
    return uint16_t(nb_obj_get_int_truncated(v)); // truncated to 16 bits, as stored
}

// ---- Circle -------------------------------------------------------------------------------------

static nb_obj_t circle_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    // These enumerators index vals, so they must follow the rows of allowed one for one.
    enum { ARG_pixel_shader, ARG_radius, ARG_x, ARG_y, ARG_color_index };
    static const nb_arg_t allowed[] = {SHAPE_ARG(NB_QSTR_pixel_shader), SHAPE_ARG(NB_QSTR_radius),
                                       SHAPE_TAIL_ARGS};
    nb_arg_val_t vals[5];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    nb_int_t radius = int_value(vals[ARG_radius].u_obj, NB_QSTR_radius);
    // Stops 0 and negative numbers, so the range check that follows only has the upper limit left
    // to test. The constructor is stricter here than the radius setter, which takes the magnitude.
    nb_arg_validate_int_min(radius, 1, NB_QSTR_radius);
    // The largest radius squared is 32766 * 32766 = 1073610756, which is within a signed 32-bit
    // integer.
    nb_arg_validate_int_range(radius, 1, 32766, NB_QSTR_radius); // its square must fit
    // Allocated only after the radius has passed, so the cast to uint16_t below cannot change it.
    vectorio_circle_t *self = nb_obj_malloc<vectorio_circle_t>(type);
    common_hal_vectorio_circle_construct(self, uint16_t(radius),
                                         color_index_of(vals[ARG_color_index].u_obj));
    // The object travels with its two functions, so the companion can ask for area and pixels
    // without knowing which kind of shape it serves.
    vectorio_ishape_t ishape = {NB_OBJ_FROM_PTR(self), common_hal_vectorio_circle_get_area,
                                common_hal_vectorio_circle_get_pixel};
    attach(self, ishape, {vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_obj, vals[ARG_y].u_obj},
           common_hal_vectorio_circle_set_on_dirty);
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t circle_get_radius(nb_obj_t self) {
    return nb_obj_new_small_int(nb_obj_to_ptr<vectorio_circle_t>(self)->radius);
}
static NB_DEFINE_CONST_FUN_OBJ_1(circle_get_radius_obj, circle_get_radius);
// Shares the constructor's upper limit of 32766 but goes through size_value, so the sign is
// dropped. A refused value raises before the circle is called.
static nb_obj_t circle_set_radius(nb_obj_t self, nb_obj_t v) {
    common_hal_vectorio_circle_set_radius(nb_obj_to_ptr<vectorio_circle_t>(self),
                                          size_value(v, NB_QSTR_radius, 32766));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(circle_set_radius_obj, circle_set_radius);
// Getter, setter, deleter: with None as the last, the attribute can be read and written but not
// deleted.
static const nb_obj_property_t circle_radius = {{&nb_type_property},
                                                NB_ROM_PTR(&circle_get_radius_obj),
                                                NB_ROM_PTR(&circle_set_radius_obj),
                                                nb_const_none};

// The stored field is one above the index shown to Python: a stored 1 reads as 0. The cast brings
// a stored 0 round to 65535 instead of -1, which keeps the result within 16 bits.
static nb_obj_t circle_get_color_index(nb_obj_t self) {
    return nb_obj_new_small_int(uint16_t(nb_obj_to_ptr<vectorio_circle_t>(self)->color_index - 1));
}
static NB_DEFINE_CONST_FUN_OBJ_1(circle_get_color_index_obj, circle_get_color_index);
// Uses the same 16-bit truncation as the constructor, so an index that is too large wraps here
// too.
static nb_obj_t circle_set_color_index(nb_obj_t self, nb_obj_t v) {
    common_hal_vectorio_circle_set_color_index(nb_obj_to_ptr<vectorio_circle_t>(self),
                                               color_index_of(v));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(circle_set_color_index_obj, circle_set_color_index);
static const nb_obj_property_t circle_color_index = {{&nb_type_property},
                                                     NB_ROM_PTR(&circle_get_color_index_obj),
                                                     NB_ROM_PTR(&circle_set_color_index_obj),
                                                     nb_const_none};

// ---- Rectangle ----------------------------------------------------------------------------------

static nb_obj_t rectangle_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    // Six values here, since a rectangle has two sizes of its own ahead of the shared tail.
    enum { ARG_pixel_shader, ARG_width, ARG_height, ARG_x, ARG_y, ARG_color_index };
    static const nb_arg_t allowed[] = {SHAPE_ARG(NB_QSTR_pixel_shader), SHAPE_ARG(NB_QSTR_width),
                                       SHAPE_ARG(NB_QSTR_height), SHAPE_TAIL_ARGS};
    nb_arg_val_t vals[6];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 6, allowed, vals);
    nb_int_t width = int_value(vals[ARG_width].u_obj, NB_QSTR_width);
    // As with the circle, the minimum is tested first and the range check adds the limit of 32767.
    // Width is fully checked before height, so with both wrong the error names width.
    nb_arg_validate_int_min(width, 1, NB_QSTR_width);
    nb_arg_validate_int_range(width, 1, 32767, NB_QSTR_width);
    nb_int_t height = int_value(vals[ARG_height].u_obj, NB_QSTR_height);
    nb_arg_validate_int_min(height, 1, NB_QSTR_height);
    nb_arg_validate_int_range(height, 1, 32767, NB_QSTR_height);
    // Both sides are known to be in 1..32767 by now, so the casts below keep their values.
    vectorio_rectangle_t *self = nb_obj_malloc<vectorio_rectangle_t>(type);
    common_hal_vectorio_rectangle_construct(self, uint16_t(width), uint16_t(height),
                                            color_index_of(vals[ARG_color_index].u_obj));
    vectorio_ishape_t ishape = {NB_OBJ_FROM_PTR(self), common_hal_vectorio_rectangle_get_area,
                                common_hal_vectorio_rectangle_get_pixel};
    attach(self, ishape, {vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_obj, vals[ARG_y].u_obj},
           common_hal_vectorio_rectangle_set_on_dirty);
    return NB_OBJ_FROM_PTR(self);
}

// Shorthand for the accessors below, which need the record several times.
static vectorio_rectangle_t *rect(nb_obj_t self) {
    return nb_obj_to_ptr<vectorio_rectangle_t>(self);
}
static nb_obj_t rectangle_get_width(nb_obj_t self) {
    return nb_obj_new_small_int(rect(self)->width);
}
static NB_DEFINE_CONST_FUN_OBJ_1(rectangle_get_width_obj, rectangle_get_width);
// Both sides are set in one call, so the current height is passed along unchanged. A refused width
// raises before that call and leaves the rectangle as it was.
static nb_obj_t rectangle_set_width(nb_obj_t self, nb_obj_t v) {
    common_hal_vectorio_rectangle_set_size(rect(self), size_value(v, NB_QSTR_width, 32767),
                                           rect(self)->height);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(rectangle_set_width_obj, rectangle_set_width);
static const nb_obj_property_t rectangle_width = {{&nb_type_property},
                                                  NB_ROM_PTR(&rectangle_get_width_obj),
                                                  NB_ROM_PTR(&rectangle_set_width_obj),
                                                  nb_const_none};

static nb_obj_t rectangle_get_height(nb_obj_t self) {
    return nb_obj_new_small_int(rect(self)->height);
}
static NB_DEFINE_CONST_FUN_OBJ_1(rectangle_get_height_obj, rectangle_get_height);
// The mirror of rectangle_set_width: the current width goes along unchanged, and -20 is taken as
// 20.
static nb_obj_t rectangle_set_height(nb_obj_t self, nb_obj_t v) {
    common_hal_vectorio_rectangle_set_size(rect(self), rect(self)->width,
                                           size_value(v, NB_QSTR_height, 32767));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(rectangle_set_height_obj, rectangle_set_height);
static const nb_obj_property_t rectangle_height = {{&nb_type_property},
                                                   NB_ROM_PTR(&rectangle_get_height_obj),
                                                   NB_ROM_PTR(&rectangle_set_height_obj),
                                                   nb_const_none};

// Takes off the same offset of one as circle_get_color_index.
static nb_obj_t rectangle_get_color_index(nb_obj_t self) {
    return nb_obj_new_small_int(uint16_t(rect(self)->color_index - 1));
}
static NB_DEFINE_CONST_FUN_OBJ_1(rectangle_get_color_index_obj, rectangle_get_color_index);
static nb_obj_t rectangle_set_color_index(nb_obj_t self, nb_obj_t v) {
    common_hal_vectorio_rectangle_set_color_index(rect(self), color_index_of(v));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(rectangle_set_color_index_obj, rectangle_set_color_index);
static const nb_obj_property_t rectangle_color_index = {{&nb_type_property},
                                                        NB_ROM_PTR(&rectangle_get_color_index_obj),
                                                        NB_ROM_PTR(&rectangle_set_color_index_obj),
                                                        nb_const_none};

// ---- Polygon ------------------------------------------------------------------------------------

// The points of a list of (x, y) tuples as a new raw block of int16 pairs; nothing is kept when
// an item is refused.
static int16_t *points_of(nb_obj_t list, uint16_t *len) {
    // The exact type is required: a tuple of points or an instance of a list subclass is refused.
    if (!nb_obj_is_exact_type(list, &nb_type_list)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_points), unsigned(NB_QSTR_list),
                                unsigned(nb_obj_get_type_qstr(list)));
    }
    size_t n;
    nb_obj_t *items;
    nb_obj_list_get(list, &n, &items);
    // Too few points is reported as a TypeError, while too many is a ValueError below.
    if (n < 3) {
        nb_raise_TypeError(NB_ERROR_TEXT("Polygon needs at least 3 points"));
    }
    // The length is returned as a count of coordinates in a uint16_t: 32767 points make 65534,
    // which fits, and one more would make 65536, which wraps to 0.
    if (n > 32767) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q length must be <= %d"), unsigned(NB_QSTR_points),
                                 32767);
    }
    int16_t *points = static_cast<int16_t *>(m_malloc_without_collect(n * 2 * sizeof(int16_t)));
    for (size_t i = 0; i < n; ++i) {
        nb_obj_list_get(list, &n, &items); // a conversion below may run code that edits it
        if (i >= n) {
            break;
        }
        nb_obj_t point = items[i];
        // Each point must be a plain tuple as well: [1, 2] or a named tuple raises.
        if (!nb_obj_is_exact_type(point, &nb_type_tuple)) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                    unsigned(NB_QSTR_point), unsigned(NB_QSTR_tuple),
                                    unsigned(nb_obj_get_type_qstr(point)));
        }
        size_t k;
        nb_obj_t *xy;
        nb_obj_get_array(point, &k, &xy);
        // Has to come before xy[0] and xy[1] are read, as a shorter tuple has no such items.
        nb_arg_validate_length(k, 2, NB_QSTR_point);
        nb_int_t x = nb_arg_validate_type_int(xy[0], NB_QSTR_x);
        nb_int_t y = nb_arg_validate_type_int(xy[1], NB_QSTR_y);
        // Coordinates lie flat as x0, y0, x1, y1, so point 1 goes to indices 2 and 3. The range
        // check comes before the cast: 40000 raises where the cast alone would give -25536.
        points[2 * i] = int16_t(nb_arg_validate_int_range(x, INT16_MIN, INT16_MAX, NB_QSTR_x));
        points[2 * i + 1] = int16_t(nb_arg_validate_int_range(y, INT16_MIN, INT16_MAX, NB_QSTR_y));
    }
    *len = uint16_t(2 * n);
    return points;
}

static nb_obj_t polygon_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    enum { ARG_pixel_shader, ARG_points, ARG_x, ARG_y, ARG_color_index };
    static const nb_arg_t allowed[] = {SHAPE_ARG(NB_QSTR_pixel_shader), SHAPE_ARG(NB_QSTR_points),
                                       SHAPE_TAIL_ARGS};
    nb_arg_val_t vals[5];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    uint16_t len;
    // The points are checked and converted before the polygon is allocated, so a bad list raises
    // without leaving a half-built shape.
    int16_t *points = points_of(vals[ARG_points].u_obj, &len);
    vectorio_polygon_t *self = nb_obj_malloc<vectorio_polygon_t>(type);
    // len is in coordinates, not points, just as points_of returned it.
    common_hal_vectorio_polygon_construct(self, points, len,
                                          color_index_of(vals[ARG_color_index].u_obj));
    vectorio_ishape_t ishape = {NB_OBJ_FROM_PTR(self), common_hal_vectorio_polygon_get_area,
                                common_hal_vectorio_polygon_get_pixel};
    attach(self, ishape, {vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_obj, vals[ARG_y].u_obj},
           common_hal_vectorio_polygon_set_on_dirty);
    return NB_OBJ_FROM_PTR(self);
}

// The polygon's counterpart of rect.
static vectorio_polygon_t *poly(nb_obj_t self) {
    return nb_obj_to_ptr<vectorio_polygon_t>(self);
}
// Builds a new list of new tuples on each read. Editing the result does not move the polygon; the
// list has to be assigned back to points.
static nb_obj_t polygon_get_points(nb_obj_t self) {
    vectorio_polygon_t *p = poly(self);
    // len counts coordinates, so 6 means three points.
    size_t n = p->len / 2;
    // Created with n slots and no items; the loop fills them in by index.
    nb_obj_t list = nb_obj_new_list(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        nb_obj_t xy[2] = {nb_obj_new_small_int(p->points_list[2 * i]),
                          nb_obj_new_small_int(p->points_list[2 * i + 1])};
        nb_obj_t item = nb_obj_new_tuple(2, xy);
        size_t len;
        nb_obj_t *items;
        // The item pointer is fetched again after each new tuple, so it is never held across an
        // allocation.
        nb_obj_list_get(list, &len, &items);
        items[i] = item;
    }
    return list;
}
static NB_DEFINE_CONST_FUN_OBJ_1(polygon_get_points_obj, polygon_get_points);
// Replaces the whole outline, through the same point checks as the constructor; there is no way to
// set a single point.
static nb_obj_t polygon_set_points(nb_obj_t self, nb_obj_t v) {
    uint16_t len;
    int16_t *points = points_of(v, &len); // checked whole before anything changes
    common_hal_vectorio_polygon_set_points(poly(self), points, len);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(polygon_set_points_obj, polygon_set_points);
static const nb_obj_property_t polygon_points = {{&nb_type_property},
                                                 NB_ROM_PTR(&polygon_get_points_obj),
                                                 NB_ROM_PTR(&polygon_set_points_obj),
                                                 nb_const_none};

// The same offset of one as in the other two shapes: a stored 5 reads as 4.
static nb_obj_t polygon_get_color_index(nb_obj_t self) {
    return nb_obj_new_small_int(uint16_t(poly(self)->color_index - 1));
}
static NB_DEFINE_CONST_FUN_OBJ_1(polygon_get_color_index_obj, polygon_get_color_index);
// Wraps to 16 bits like the other shapes: 65536 is taken as 0.
static nb_obj_t polygon_set_color_index(nb_obj_t self, nb_obj_t v) {
    common_hal_vectorio_polygon_set_color_index(poly(self), color_index_of(v));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(polygon_set_color_index_obj, polygon_set_color_index);
static const nb_obj_property_t polygon_color_index = {{&nb_type_property},
                                                      NB_ROM_PTR(&polygon_get_color_index_obj),
                                                      NB_ROM_PTR(&polygon_set_color_index_obj),
                                                      nb_const_none};

// ---- Types
// ---------------------------------------------------------------------------------------

#define SHAPE_MEMBERS                                                                              \
    {NB_ROM_QSTR(NB_QSTR_x), NB_ROM_PTR(&vectorio_vector_shape_x_obj)},                            \
        {NB_ROM_QSTR(NB_QSTR_y), NB_ROM_PTR(&vectorio_vector_shape_y_obj)},                        \
        {NB_ROM_QSTR(NB_QSTR_location), NB_ROM_PTR(&vectorio_vector_shape_location_obj)},          \
        {NB_ROM_QSTR(NB_QSTR_hidden), NB_ROM_PTR(&vectorio_vector_shape_hidden_obj)},              \
        {NB_ROM_QSTR(NB_QSTR_pixel_shader), NB_ROM_PTR(&vectorio_vector_shape_pixel_shader_obj)},  \
    {                                                                                              \
        NB_ROM_QSTR(NB_QSTR_contains), NB_ROM_PTR(&vectorio_vector_shape_contains_obj)             \
    }

// SHAPE_MEMBERS supplies the rows the three shapes have in common. color_index is not among them,
// because each shape keeps it in its own record and needs accessors for that record type.
static const nb_rom_map_elem_t circle_locals_table[] = {
    SHAPE_MEMBERS,
    {NB_ROM_QSTR(NB_QSTR_radius), NB_ROM_PTR(&circle_radius)},
    {NB_ROM_QSTR(NB_QSTR_color_index), NB_ROM_PTR(&circle_color_index)},
};
static NB_DEFINE_CONST_DICT(circle_locals_dict, circle_locals_table);

// width and height are separate properties, though both setters end in the same set_size call.
static const nb_rom_map_elem_t rectangle_locals_table[] = {
    SHAPE_MEMBERS,
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&rectangle_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&rectangle_height)},
    {NB_ROM_QSTR(NB_QSTR_color_index), NB_ROM_PTR(&rectangle_color_index)},
};
static NB_DEFINE_CONST_DICT(rectangle_locals_dict, rectangle_locals_table);

// The points property is the only access to the outline from Python.
static const nb_rom_map_elem_t polygon_locals_table[] = {
    SHAPE_MEMBERS,
    {NB_ROM_QSTR(NB_QSTR_points), NB_ROM_PTR(&polygon_points)},
    {NB_ROM_QSTR(NB_QSTR_color_index), NB_ROM_PTR(&polygon_color_index)},
};
static NB_DEFINE_CONST_DICT(polygon_locals_dict, polygon_locals_table);

// The three draw protocols share one implementation and differ only in the getter for their shape
// type. A new shape needs its own getter but can reuse vectorio_vector_shape_draw_protocol_impl.
static const vectorio_draw_protocol_t circle_draw_protocol = {
    NB_QSTR_protocol_draw, common_hal_vectorio_circle_get_draw_protocol,
    &vectorio_vector_shape_draw_protocol_impl};
static const vectorio_draw_protocol_t rectangle_draw_protocol = {
    NB_QSTR_protocol_draw, common_hal_vectorio_rectangle_get_draw_protocol,
    &vectorio_vector_shape_draw_protocol_impl};
static const vectorio_draw_protocol_t polygon_draw_protocol = {
    NB_QSTR_protocol_draw, common_hal_vectorio_polygon_get_draw_protocol,
    &vectorio_vector_shape_draw_protocol_impl};

// The count 3 must match the slots listed: constructor, draw protocol and locals. The accessor
// flag goes with the property objects in the locals table, which are to be called on access, not
// returned as they are.
NB_DEFINE_TYPE(vectorio_circle_type, 3, NB_QSTR_Circle, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(circle_make_new), nb_slot_protocol(&circle_draw_protocol),
               nb_slot_locals_dict(&circle_locals_dict));
NB_DEFINE_TYPE(vectorio_rectangle_type, 3, NB_QSTR_Rectangle, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(rectangle_make_new), nb_slot_protocol(&rectangle_draw_protocol),
               nb_slot_locals_dict(&rectangle_locals_dict));
// Constructor, protocol and locals must all belong to the same shape, since each of them treats
// the object as that shape's record.
NB_DEFINE_TYPE(vectorio_polygon_type, 3, NB_QSTR_Polygon, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(polygon_make_new), nb_slot_protocol(&polygon_draw_protocol),
               nb_slot_locals_dict(&polygon_locals_dict));
