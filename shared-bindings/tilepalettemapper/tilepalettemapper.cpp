// tilepalettemapper.TilePaletteMapper: argument checking, the Python type and the module.

#include "shared-bindings/tilepalettemapper/tilepalettemapper.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/colorconverter.h"
#include "shared-bindings/displayio/palette.h"
#include "shared-module/displayio/shader_protocol.h"

// Exposes TilePaletteMapper, a pixel shader that wraps a palette or color converter and keeps a
// separate table of color values for each tile. Python code makes one, then reads or replaces a
// tile's table by subscript, with either a flat index or an (x, y) pair. The cells exist only once
// the mapper is bound to a tile grid, which happens through the shader protocol, so until then
// each lookup is out of bounds. Stores mark the changed cell dirty so that the display code can
// redraw it.
static tilepalettemapper_tilepalettemapper_t *tpm(nb_obj_t self) {
    return nb_obj_to_ptr<tilepalettemapper_tilepalettemapper_t>(self);
}

static nb_obj_t tilepalettemapper_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const nb_obj_t *args) {
    enum { ARG_pixel_shader, ARG_input_color_count };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_pixel_shader, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_input_color_count, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    nb_obj_t shader = vals[ARG_pixel_shader].u_obj;
    // Only the two built-in shader types are taken, matched exactly: subclasses are refused, and
    // so is another mapper, which rules out nesting.
    if (!nb_obj_is_exact_type(shader, &displayio_palette_type) &&
        !nb_obj_is_exact_type(shader, &displayio_colorconverter_type)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("unsupported %q type"),
                                unsigned(NB_QSTR_pixel_shader));
    }
    // Checked before the cast to uint16_t below, where 65536 would turn into 0. Zero is refused as
    // well, since a cell then would have no entries.
    nb_int_t count = nb_arg_validate_int_range(vals[ARG_input_color_count].u_int, 1, 65535,
                                               NB_QSTR_input_color_count);
    tilepalettemapper_tilepalettemapper_t *self =
        nb_obj_malloc<tilepalettemapper_tilepalettemapper_t>(type);
    common_hal_tilepalettemapper_tilepalettemapper_construct(self, shader, uint16_t(count));
    return NB_OBJ_FROM_PTR(self);
}

// Reads 0 while the mapper is unbound, which is the state the subscript code tests for.
static nb_obj_t tilepalettemapper_get_width(nb_obj_t self) {
    return nb_obj_new_small_int(tpm(self)->width_in_tiles);
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_width_obj, tilepalettemapper_get_width);
static nb_obj_t tilepalettemapper_get_height(nb_obj_t self) {
    return nb_obj_new_small_int(tpm(self)->height_in_tiles);
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_height_obj, tilepalettemapper_get_height);
static nb_obj_t tilepalettemapper_get_pixel_shader(nb_obj_t self) {
    return tpm(self)->pixel_shader;
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_pixel_shader_obj,
                                 tilepalettemapper_get_pixel_shader);
static nb_obj_t tilepalettemapper_get_tilegrid(nb_obj_t self) {
    return tpm(self)->tilegrid;
}
static NB_DEFINE_CONST_FUN_OBJ_1(tilepalettemapper_get_tilegrid_obj,
                                 tilepalettemapper_get_tilegrid);

// Like the three after it, this has only a getter, so the size, shader and grid cannot be assigned
// from Python.
static const nb_obj_property_t tilepalettemapper_width = {
    {&nb_type_property},
    NB_ROM_PTR(&tilepalettemapper_get_width_obj),
    nb_const_none,
    nb_const_none};
static const nb_obj_property_t tilepalettemapper_height = {
    {&nb_type_property},
    NB_ROM_PTR(&tilepalettemapper_get_height_obj),
    nb_const_none,
    nb_const_none};
static const nb_obj_property_t tilepalettemapper_pixel_shader = {
    {&nb_type_property},
    NB_ROM_PTR(&tilepalettemapper_get_pixel_shader_obj),
    nb_const_none,
    nb_const_none};
static const nb_obj_property_t tilepalettemapper_tilegrid = {
    {&nb_type_property},
    NB_ROM_PTR(&tilepalettemapper_get_tilegrid_obj),
    nb_const_none,
    nb_const_none};

// Marked noreturn so that the compiler knows the checks that call it do not fall through.
[[noreturn]] static void out_of_bounds() {
    nb_raise_IndexError(NB_ERROR_TEXT("Tile index out of bounds"));
}

// Stores the list's values as the first entries of cell (x, y). An item that is refused leaves
// the ones before it stored, and the cell is marked dirty before the error is raised.
static void store_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x, uint16_t y,
                          nb_obj_t values) {
    // Only a real list is accepted, not a tuple or another sequence, because the items are read
    // straight from the list's storage below.
    if (!nb_obj_is_exact_type(values, &nb_type_list)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_mapping), unsigned(NB_QSTR_list),
                                unsigned(nb_obj_get_type_qstr(values)));
    }
    size_t n;
    nb_obj_t *items;
    nb_obj_list_get(values, &n, &items);
    // Keeps the writes inside the cell, which has input_color_count entries. A shorter list is
    // fine: with a count of 4, a list of two replaces entries 0 and 1 and leaves 2 and 3 alone. An
    // empty list stores nothing.
    nb_arg_validate_int_range(nb_int_t(n), 0, self->input_color_count, NB_QSTR_mapping_length);
    uint32_t max = common_hal_tilepalettemapper_tilepalettemapper_max_value(self);
    uint32_t *table = common_hal_tilepalettemapper_tilepalettemapper_cell(self, x, y);
    for (size_t i = 0; i < n; ++i) {
        nb_int_t v;
        bool is_int = nb_obj_get_int_maybe(items[i], &v);
        // The order matters: v is set only when is_int holds, and the sign is tested before the
        // unsigned comparison with max.
        if (!is_int || v < 0 || nb_uint_t(v) > max) {
            // If the very first item is refused, nothing has changed and no redraw is needed. With
            // [3, 1, "a"], where 3 and 1 are in range, both are stored, i is 2 here, and the cell
            // is marked before the TypeError; without that the display would keep showing the old
            // colors.
            if (i > 0) {
                common_hal_tilepalettemapper_tilepalettemapper_mark_dirty(self, x, y);
            }
            if (!is_int) {
                nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                        unsigned(NB_QSTR_mapping_value), unsigned(NB_QSTR_int),
                                        unsigned(nb_obj_get_type_qstr(items[i])));
            }
            nb_raise_ValueError_varg(NB_ERROR_TEXT("%q must be %d-%d"),
                                     unsigned(NB_QSTR_mapping_value), 0, int(max));
        }
        table[i] = uint32_t(v);
    }
    common_hal_tilepalettemapper_tilepalettemapper_mark_dirty(self, x, y);
}

// One function handles reading, storing and deleting. The runtime passes a null value for a
// deletion, the sentinel for a read, and otherwise the object to store. Returning a null object
// reports the operation as unsupported.
static nb_obj_t tilepalettemapper_subscr(nb_obj_t self_in, nb_obj_t index, nb_obj_t value) {
    tilepalettemapper_tilepalettemapper_t *self = tpm(self_in);
    if (value == NB_OBJ_NULL || value == nb_const_none) {
        return NB_OBJ_NULL; // deletion and None are not supported
    }
    if (nb_obj_is_exact_type(index, &nb_type_slice)) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("Slices not supported"));
    }
    // Has to come before the flat-index arithmetic, which divides by the width.
    if (self->width_in_tiles == 0 || self->height_in_tiles == 0) {
        out_of_bounds(); // unbound: no cells yet
    }
    nb_int_t i, x, y;
    if (nb_obj_get_int_maybe(index, &i)) {
        // Negative indexes do not count from the end as they do for a list.
        if (i < 0) {
            out_of_bounds();
        }
        // Flat indexes run along the rows: in a grid 4 tiles wide, index 9 gives x = 1 and y = 2.
        // An index past the last tile gives a y that is too large and is caught below.
        x = i % self->width_in_tiles;
        y = i / self->width_in_tiles;
    } else {
        nb_obj_t *items;
        // Anything that is not an integer must be a sequence of exactly two items, x first and
        // then y.
        nb_obj_get_array_fixed_n(index, 2, &items);
        x = nb_obj_get_int(items[0]);
        y = nb_obj_get_int(items[1]);
    }
    // Compared unsigned: negative positions are out of bounds too.
    if (nb_uint_t(x) >= self->width_in_tiles || nb_uint_t(y) >= self->height_in_tiles) {
        out_of_bounds();
    }
    // A value other than the sentinel means a store. The casts cannot lose anything, as both
    // positions were just checked against the grid size.
    if (value != NB_OBJ_SENTINEL) {
        store_mapping(self, uint16_t(x), uint16_t(y), value);
        return nb_const_none;
    }
    const uint32_t *table =
        common_hal_tilepalettemapper_tilepalettemapper_cell(self, uint16_t(x), uint16_t(y));
    // Returns a copy of the cell. As a tuple it cannot be edited, so changes have to go through a
    // subscript store, which checks the values and marks the cell dirty.
    nb_obj_t tuple = nb_obj_new_tuple(self->input_color_count, nullptr);
    nb_obj_tuple_t *t = nb_obj_to_ptr<nb_obj_tuple_t>(tuple);
    for (size_t k = 0; k < self->input_color_count; ++k) {
        // Entries are 32-bit unsigned and can exceed the small-int range, so they are converted as
        // unsigned.
        t->items[k] = nb_obj_new_int_from_uint(table[k]);
    }
    return tuple;
}

// Lets the display code use the mapper as a shader without knowing its type. The function pointers
// are positional and must keep the order of the protocol struct.
static const displayio_pixel_shader_protocol_t tilepalettemapper_shader_protocol = {
    NB_QSTR_protocol_pixel_shader, tilepalettemapper_tilepalettemapper_bind,
    tilepalettemapper_tilepalettemapper_get_color,
    tilepalettemapper_tilepalettemapper_needs_refresh,
    tilepalettemapper_tilepalettemapper_finish_refresh};

static const nb_rom_map_elem_t tilepalettemapper_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&tilepalettemapper_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&tilepalettemapper_height)},
    {NB_ROM_QSTR(NB_QSTR_pixel_shader), NB_ROM_PTR(&tilepalettemapper_pixel_shader)},
    {NB_ROM_QSTR(NB_QSTR_tilegrid), NB_ROM_PTR(&tilepalettemapper_tilegrid)},
};
static NB_DEFINE_CONST_DICT(tilepalettemapper_locals_dict, tilepalettemapper_locals_table);

// The accessor flag is needed for the four properties to run their getters on lookup, and the 4
// counts the slots that follow.
NB_DEFINE_TYPE(tilepalettemapper_tilepalettemapper_type, 4, NB_QSTR_TilePaletteMapper,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(tilepalettemapper_make_new),
               nb_slot_subscr(tilepalettemapper_subscr),
               nb_slot_protocol(&tilepalettemapper_shader_protocol),
               nb_slot_locals_dict(&tilepalettemapper_locals_dict));

static const nb_rom_map_elem_t tilepalettemapper_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_tilepalettemapper)},
    {NB_ROM_QSTR(NB_QSTR_TilePaletteMapper), NB_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
static NB_DEFINE_CONST_DICT(tilepalettemapper_globals, tilepalettemapper_globals_table);

// The dict is constant; the cast is there because the record's field is non-const.
const nb_obj_module_t nb_module_tilepalettemapper = {
    {&nb_type_module}, const_cast<nb_obj_dict_t *>(&tilepalettemapper_globals)};
NB_REGISTER_MODULE(NB_QSTR_tilepalettemapper, nb_module_tilepalettemapper);
