// displayio.ColorConverter and the Colorspace enumeration: argument checking and Python types.

#include "shared-bindings/displayio/colorconverter.h"

#include "py/enum.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/runtime.h"

// ---- Colorspace ------------------------------------------------------------------------------

#define COLORSPACE_MEMBER(NAME)                                                                    \
    static const kl_enum_obj_t colorspace_##NAME = {                                               \
        {&displayio_colorspace_type}, DISPLAYIO_COLORSPACE_##NAME, int16_t(NB_QSTR_##NAME)}
// Gives Python the input encodings and the ColorConverter type that uses them. An enumeration
// member carries its DISPLAYIO_COLORSPACE_ number; the constructor unwraps that number and passes
// it on, so the converter itself never sees the Python object. Colours arrive as Python integers
// and go to the common_hal functions as raw 32-bit values in the input encoding. A converter has
// at most one transparent colour: make_transparent fails while one is set, and make_opaque must be
// called before choosing another.
COLORSPACE_MEMBER(RGB888);
COLORSPACE_MEMBER(RGB565);
COLORSPACE_MEMBER(RGB565_SWAPPED);
COLORSPACE_MEMBER(RGB555);
COLORSPACE_MEMBER(RGB555_SWAPPED);
COLORSPACE_MEMBER(BGR565);
COLORSPACE_MEMBER(BGR565_SWAPPED);
COLORSPACE_MEMBER(BGR555);
COLORSPACE_MEMBER(BGR555_SWAPPED);
COLORSPACE_MEMBER(L8);
#undef COLORSPACE_MEMBER

// A member is reachable from Python only through this table, so a new encoding needs an entry here
// as well as its COLORSPACE_MEMBER line.
static const nb_rom_map_elem_t colorspace_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_RGB888), NB_ROM_PTR(&colorspace_RGB888)},
    {NB_ROM_QSTR(NB_QSTR_RGB565), NB_ROM_PTR(&colorspace_RGB565)},
    {NB_ROM_QSTR(NB_QSTR_RGB565_SWAPPED), NB_ROM_PTR(&colorspace_RGB565_SWAPPED)},
    {NB_ROM_QSTR(NB_QSTR_RGB555), NB_ROM_PTR(&colorspace_RGB555)},
    {NB_ROM_QSTR(NB_QSTR_RGB555_SWAPPED), NB_ROM_PTR(&colorspace_RGB555_SWAPPED)},
    {NB_ROM_QSTR(NB_QSTR_BGR565), NB_ROM_PTR(&colorspace_BGR565)},
    {NB_ROM_QSTR(NB_QSTR_BGR565_SWAPPED), NB_ROM_PTR(&colorspace_BGR565_SWAPPED)},
    {NB_ROM_QSTR(NB_QSTR_BGR555), NB_ROM_PTR(&colorspace_BGR555)},
    {NB_ROM_QSTR(NB_QSTR_BGR555_SWAPPED), NB_ROM_PTR(&colorspace_BGR555_SWAPPED)},
    {NB_ROM_QSTR(NB_QSTR_L8), NB_ROM_PTR(&colorspace_L8)},
};
static NB_DEFINE_CONST_DICT(colorspace_locals_dict, colorspace_locals_table);

static void colorspace_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind) {
    (void)kind;
    // The module name is passed in because the member object holds just its type, number and own
    // name.
    kl_enum_print(print, self, NB_QSTR_displayio);
}

// Two slots, as in the header's nb_obj_type_def_t<2>. No constructor is listed, so the constants
// above are the complete set of members.
NB_DEFINE_TYPE(displayio_colorspace_type, 2, NB_QSTR_ColorSpace, NB_TYPE_FLAG_NONE,
               nb_slot_print(colorspace_print), nb_slot_locals_dict(&colorspace_locals_dict));

// ---- ColorConverter ------------------------------------------------------------------------

static displayio_colorconverter_t *converter(nb_obj_t self) {
    // There is no liveness check as there is for Bitmap, because this type offers no deinit.
    return nb_obj_to_ptr<displayio_colorconverter_t>(self);
}

static nb_obj_t colorconverter_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                        const nb_obj_t *args) {
    // These indices must follow the order of the entries in allowed, since vals is filled in that
    // order.
    enum { ARG_dither, ARG_input_colorspace };
    // Both arguments are keyword-only and optional: ColorConverter() converts from RGB888 without
    // dithering. The default encoding is the address of a constant member object, which lets the
    // table itself be static and constant.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_dither, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
        {NB_QSTR_input_colorspace, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_rom_obj = &colorspace_RGB888}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    // The member is turned into its number before the object is allocated, so a wrong argument
    // costs no allocation. The number is narrowed to uint8_t for the constructor, so encodings
    // have to stay below 256.
    int encoding = kl_enum_value(&displayio_colorspace_type, vals[ARG_input_colorspace].u_obj,
                                 NB_QSTR_input_colorspace);
    displayio_colorconverter_t *self = nb_obj_malloc<displayio_colorconverter_t>(type);
    common_hal_displayio_colorconverter_construct(self, vals[ARG_dither].u_bool, uint8_t(encoding));
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t colorconverter_convert(nb_obj_t self, nb_obj_t color) {
    // The argument has to be an integer, but its range is not checked: the cast keeps the low 32
    // bits, so -1 becomes 0xFFFFFFFF.
    nb_int_t c = nb_arg_validate_type_int(color, NB_QSTR_color);
    return nb_obj_new_int_from_uint(
        common_hal_displayio_colorconverter_convert(converter(self), uint32_t(c)));
}
static NB_DEFINE_CONST_FUN_OBJ_2(colorconverter_convert_obj, colorconverter_convert);

static nb_obj_t colorconverter_make_transparent(nb_obj_t self, nb_obj_t color) {
    nb_int_t c = nb_arg_validate_type_int(color, NB_QSTR_color);
    // The C function reports a colour that is already set by returning false; turning that into an
    // exception is left to this layer. The colour is compared in the input encoding, not as
    // converted RGB565.
    if (!common_hal_displayio_colorconverter_make_transparent(converter(self), uint32_t(c))) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("Only one color can be transparent at a time"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_transparent_obj,
                                 colorconverter_make_transparent);

static nb_obj_t colorconverter_make_opaque(nb_obj_t self, nb_obj_t color) {
    (void)color; // whichever colour it names, no colour is transparent afterwards
    common_hal_displayio_colorconverter_make_opaque(converter(self));
    return nb_const_none;
}
// A two-argument function object, so callers must pass a colour even though its value and type are
// ignored.
static NB_DEFINE_CONST_FUN_OBJ_2(colorconverter_make_opaque_obj, colorconverter_make_opaque);

static nb_obj_t colorconverter_get_dither(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_displayio_colorconverter_get_dither(converter(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(colorconverter_get_dither_obj, colorconverter_get_dither);

static nb_obj_t colorconverter_set_dither(nb_obj_t self, nb_obj_t dither) {
    // Goes by Python truth, so 1 or a non-empty string turns dithering on as True does.
    common_hal_displayio_colorconverter_set_dither(converter(self), nb_obj_is_true(dither));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(colorconverter_set_dither_obj, colorconverter_set_dither);

// Readable and writable; the final None means that there is no deleter.
static const nb_obj_property_t colorconverter_dither = {{&nb_type_property},
                                                        NB_ROM_PTR(&colorconverter_get_dither_obj),
                                                        NB_ROM_PTR(&colorconverter_set_dither_obj),
                                                        nb_const_none};

static const nb_rom_map_elem_t colorconverter_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_convert), NB_ROM_PTR(&colorconverter_convert_obj)},
    {NB_ROM_QSTR(NB_QSTR_make_transparent), NB_ROM_PTR(&colorconverter_make_transparent_obj)},
    {NB_ROM_QSTR(NB_QSTR_make_opaque), NB_ROM_PTR(&colorconverter_make_opaque_obj)},
    {NB_ROM_QSTR(NB_QSTR_dither), NB_ROM_PTR(&colorconverter_dither)},
};
static NB_DEFINE_CONST_DICT(colorconverter_locals_dict, colorconverter_locals_table);

// The 2 counts the slots and has to agree with the header's declaration. The accessor flag is
// there for the dither property.
NB_DEFINE_TYPE(displayio_colorconverter_type, 2, NB_QSTR_ColorConverter,
               NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, nb_slot_make_new(colorconverter_make_new),
               nb_slot_locals_dict(&colorconverter_locals_dict));
