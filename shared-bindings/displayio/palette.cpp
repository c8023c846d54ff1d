// displayio.Palette: argument checking and the Python type.

#include "shared-bindings/displayio/palette.h"

#include "py/binary.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Lets Python code treat a palette as a fixed-length sequence of colours, with extra methods for
// transparency and a dither property. Arguments are checked and converted here, and the common_hal
// functions then work on plain indices and 0xRRGGBB values without checking them again. Subscripts
// and the transparency methods validate indices by different rules: the first goes through
// nb_get_index, the others through checked_index. Colours being stored pass through color_of,
// which reduces the accepted Python forms to one integer.
static displayio_palette_t *palette(nb_obj_t self) {
    return nb_obj_to_ptr<displayio_palette_t>(self);
}

// Both arguments are parsed and color_count is limited to 1..32767 before the object is allocated,
// so a rejected call creates nothing. An empty palette cannot be made, and dither has to be given
// by keyword.
static nb_obj_t palette_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    enum { ARG_color_count, ARG_dither };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_color_count, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_dither, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    uint32_t count = uint32_t(
        nb_arg_validate_int_range(vals[ARG_color_count].u_int, 1, 32767, NB_QSTR_color_count));
    displayio_palette_t *self = nb_obj_malloc<displayio_palette_t>(type);
    common_hal_displayio_palette_construct(self, count, vals[ARG_dither].u_bool);
    return NB_OBJ_FROM_PTR(self);
}

// NB_OBJ_NULL tells the runtime that the operator is not supported. A palette is true without its
// length being consulted.
static nb_obj_t palette_unary_op(nb_unary_op_t op, nb_obj_t self) {
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_const_true;
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(common_hal_displayio_palette_get_len(palette(self))));
    default:
        return NB_OBJ_NULL;
    }
}

// A colour given as an int, a 3- or 4-byte buffer, or a tuple or list of byte values.
static uint32_t color_of(nb_obj_t value) {
    nb_int_t c;
    // Integers are tried first; anything that does not convert falls through to the buffer forms
    // below.
    if (nb_obj_get_int_maybe(value, &c)) {
        if (c < 0 || c > 0xFFFFFF) {
            nb_raise_TypeError(NB_ERROR_TEXT("color must be between 0x000000 and 0xffffff"));
        }
        return uint32_t(c);
    }
    // bytes() does the element checking, so a value outside 0..255 raises there. The list [255,
    // 128, 0] becomes the three bytes FF 80 00 and continues as a buffer.
    if (nb_obj_is_exact_type(value, &nb_type_tuple) || nb_obj_is_exact_type(value, &nb_type_list)) {
        nb_obj_t args[1] = {value};
        value = nb_call_function_n_kw(NB_OBJ_FROM_PTR(&nb_type_bytes), 1, 0, args);
    }
    nb_buffer_info_t info;
    if (!nb_get_buffer(value, &info, NB_BUFFER_READ)) {
        nb_raise_TypeError(NB_ERROR_TEXT("color buffer must be a buffer, tuple, list, or int"));
    }
    // The length test alone would not do: an array of two 16-bit items is also 4 bytes long, but
    // its bytes are not separate colour channels.
    if (info.typecode != 'B' && info.typecode != 'b' && info.typecode != NB_BYTEARRAY_TYPECODE) {
        nb_raise_ValueError(
            NB_ERROR_TEXT("color buffer must be a bytearray or array of type 'b' or 'B'"));
    }
    if (info.len != 3 && info.len != 4) {
        nb_raise_ValueError(
            NB_ERROR_TEXT("color buffer must be 3 bytes (RGB) or 4 bytes (RGB + pad byte)"));
    }
    // Reading through uint8_t makes signed 'b' arrays work too: an element of -1 counts as 0xFF.
    // The bytes FF 80 00 give 0xFF0000 | 0x8000 | 0 = 0xFF8000.
    const uint8_t *b = static_cast<const uint8_t *>(info.buf);
    return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]; // a pad byte is ignored
}

// One slot serves three operations, told apart by value: NB_OBJ_NULL is a deletion,
// NB_OBJ_SENTINEL a read, and anything else the colour to store.
static nb_obj_t palette_subscr(nb_obj_t self_in, nb_obj_t index, nb_obj_t value) {
    displayio_palette_t *self = palette(self_in);
    if (value == NB_OBJ_NULL || nb_obj_is_exact_type(index, &nb_type_slice)) {
        return NB_OBJ_NULL; // deletion and slices are not supported
    }
    // Negative indices count from the end, so -1 in a palette of 4 gives entry 3; an index out of
    // range raises.
    size_t i = nb_get_index(nb_obj_get_type(self_in), self->color_count, index, false);
    if (value == NB_OBJ_SENTINEL) {
        return nb_obj_new_int_from_uint(common_hal_displayio_palette_get_color(self, uint32_t(i)));
    }
    // color_of runs before the call it feeds, so a bad colour raises with the entry still
    // unchanged.
    common_hal_displayio_palette_set_color(self, uint32_t(i), color_of(value));
    return nb_const_none;
}

// Stricter than subscripting: the index must be an int from 0 to color_count - 1, so -1 raises
// here instead of meaning the last entry. With 16 entries, 0..15 pass.
static uint32_t checked_index(displayio_palette_t *self, nb_obj_t index) {
    nb_int_t i = nb_arg_validate_type_int(index, NB_QSTR_palette_index);
    return uint32_t(
        nb_arg_validate_int_range(i, 0, nb_int_t(self->color_count) - 1, NB_QSTR_palette_index));
}

static nb_obj_t palette_make_transparent(nb_obj_t self_in, nb_obj_t index) {
    displayio_palette_t *self = palette(self_in);
    common_hal_displayio_palette_set_transparent(self, checked_index(self, index), true);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(palette_make_transparent_obj, palette_make_transparent);

static nb_obj_t palette_make_opaque(nb_obj_t self_in, nb_obj_t index) {
    displayio_palette_t *self = palette(self_in);
    common_hal_displayio_palette_set_transparent(self, checked_index(self, index), false);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(palette_make_opaque_obj, palette_make_opaque);

static nb_obj_t palette_is_transparent(nb_obj_t self_in, nb_obj_t index) {
    displayio_palette_t *self = palette(self_in);
    return nb_obj_new_bool(
        common_hal_displayio_palette_is_transparent(self, checked_index(self, index)));
}
static NB_DEFINE_CONST_FUN_OBJ_2(palette_is_transparent_obj, palette_is_transparent);

static nb_obj_t palette_get_dither(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_displayio_palette_get_dither(palette(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(palette_get_dither_obj, palette_get_dither);

// Any Python object is accepted and reduced to its truth value.
static nb_obj_t palette_set_dither(nb_obj_t self, nb_obj_t dither) {
    common_hal_displayio_palette_set_dither(palette(self), nb_obj_is_true(dither));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(palette_set_dither_obj, palette_set_dither);

static const nb_obj_property_t palette_dither = {{&nb_type_property},
                                                 NB_ROM_PTR(&palette_get_dither_obj),
                                                 NB_ROM_PTR(&palette_set_dither_obj),
                                                 nb_const_none};

static const nb_rom_map_elem_t palette_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_dither), NB_ROM_PTR(&palette_dither)},
    {NB_ROM_QSTR(NB_QSTR_make_transparent), NB_ROM_PTR(&palette_make_transparent_obj)},
    {NB_ROM_QSTR(NB_QSTR_make_opaque), NB_ROM_PTR(&palette_make_opaque_obj)},
    {NB_ROM_QSTR(NB_QSTR_is_transparent), NB_ROM_PTR(&palette_is_transparent_obj)},
};
static NB_DEFINE_CONST_DICT(palette_locals_dict, palette_locals_table);

// Iteration is built on subscript reads, so it yields the same integers as palette[i]. The 5
// counts the slots and must agree with nb_obj_type_def_t<5> in the header.
NB_DEFINE_TYPE(displayio_palette_type, 5, NB_QSTR_Palette, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(palette_make_new), nb_slot_unary_op(palette_unary_op),
               nb_slot_subscr(palette_subscr), nb_slot_getiter(nb_obj_generic_subscript_getiter),
               nb_slot_locals_dict(&palette_locals_dict));
