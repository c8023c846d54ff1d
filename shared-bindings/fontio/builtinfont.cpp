// fontio.BuiltinFont (made by the firmware only, never from Python) and the Glyph record.

#include "shared-bindings/fontio/builtinfont.h"

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Lets Python read a native font: the glyph bitmap, the cell size as a (width, height) tuple, and
// a Glyph record for a codepoint. The Python methods unwrap self with font_of and pass the work to
// the common_hal functions where there is one. Glyph fields are filled by position, so the order
// of names here must match the items array in the glyph lookup.
constinit const nb_obj_namedtuple_type_def_t<8> fontio_glyph_type = nb_namedtuple_type_build(
    NB_QSTR_Glyph, NB_QSTR_bitmap, NB_QSTR_tile_index, NB_QSTR_width, NB_QSTR_height, NB_QSTR_dx,
    NB_QSTR_dy, NB_QSTR_shift_x, NB_QSTR_shift_y);

static const fontio_builtinfont_t *font_of(nb_obj_t self) {
    return nb_obj_to_ptr<const fontio_builtinfont_t>(self);
}

nb_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self) {
    return NB_OBJ_FROM_PTR(const_cast<displayio_bitmap_t *>(self->bitmap));
}

nb_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self,
                                                 nb_int_t codepoint) {
    // Tested before the cast, because -1 would otherwise be looked up as codepoint 4294967295.
    if (codepoint < 0) {
        return nb_const_none;
    }
    uint8_t index = fontio_builtinfont_get_glyph_index(self, uint32_t(codepoint));
    if (index == FONTIO_NO_GLYPH) {
        return nb_const_none;
    }
    nb_obj_t width = nb_obj_new_small_int(self->width);
    nb_obj_t zero = nb_obj_new_small_int(0);
    // The font has fixed cells, so each glyph fills its cell and the pen moves on by the full
    // width. With 6 x 12 cells the record is (bitmap, index, 6, 12, 0, 0, 6, 0).
    nb_obj_t items[8] = {common_hal_fontio_builtinfont_get_bitmap(self),
                         nb_obj_new_small_int(index),
                         width,
                         nb_obj_new_small_int(self->height),
                         zero,
                         zero,
                         width,
                         zero};
    return nb_obj_namedtuple_make_new(&fontio_glyph_type.type, 8, 0, items);
}

static nb_obj_t builtinfont_get_bitmap(nb_obj_t self) {
    return common_hal_fontio_builtinfont_get_bitmap(font_of(self));
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bitmap_obj, builtinfont_get_bitmap);

static const nb_obj_property_t builtinfont_bitmap = {
    {&nb_type_property}, NB_ROM_PTR(&builtinfont_get_bitmap_obj), nb_const_none, nb_const_none};

static nb_obj_t builtinfont_get_bounding_box(nb_obj_t self) {
    const fontio_builtinfont_t *font = font_of(self);
    nb_obj_t items[2] = {nb_obj_new_small_int(font->width), nb_obj_new_small_int(font->height)};
    return nb_obj_new_tuple(2, items);
}
static NB_DEFINE_CONST_FUN_OBJ_1(builtinfont_get_bounding_box_obj, builtinfont_get_bounding_box);

static nb_obj_t builtinfont_get_glyph(nb_obj_t self, nb_obj_t codepoint) {
    // A codepoint that is not an int raises here, while an int without a glyph gives None.
    nb_int_t c = nb_arg_validate_type_int(codepoint, NB_QSTR_codepoint);
    return common_hal_fontio_builtinfont_get_glyph(font_of(self), c);
}
static NB_DEFINE_CONST_FUN_OBJ_2(builtinfont_get_glyph_obj, builtinfont_get_glyph);

static const nb_rom_map_elem_t builtinfont_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_bitmap), NB_ROM_PTR(&builtinfont_bitmap)},
    {NB_ROM_QSTR(NB_QSTR_get_bounding_box), NB_ROM_PTR(&builtinfont_get_bounding_box_obj)},
    {NB_ROM_QSTR(NB_QSTR_get_glyph), NB_ROM_PTR(&builtinfont_get_glyph_obj)},
};
static NB_DEFINE_CONST_DICT(builtinfont_locals_dict, builtinfont_locals_table);

// The only slot is the locals dict; the accessor flag is there for its bitmap property.
NB_DEFINE_TYPE(fontio_builtinfont_type, 1, NB_QSTR_BuiltinFont, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_locals_dict(&builtinfont_locals_dict));
