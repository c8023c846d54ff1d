// displayio.Bitmap: argument checking and the Python type.

#include "shared-bindings/displayio/bitmap.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/displayio.h"

// Checks what Python passes to displayio.Bitmap and hands it to the common_hal functions, which
// own the storage. Each entry point that reads or changes a bitmap first goes through live_bitmap,
// which raises once the bitmap is deinitialised; deinit skips it and so can be called again
// without this error. The constructor turns a value count into a depth, and checked_value later
// derives from that depth the largest value that subscript stores and fill accept. Coordinates are
// checked here too, so Python gets an IndexError where the C functions would quietly give 0.
static displayio_bitmap_t *live_bitmap(nb_obj_t self_in) {
    displayio_bitmap_t *self = nb_obj_to_ptr<displayio_bitmap_t>(self_in);
    if (common_hal_displayio_bitmap_deinited(self)) {
        displayio_raise_deinited_error();
    }
    return self;
}

static nb_obj_t bitmap_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    // Exactly three positional arguments, no keywords.
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(3, 3, false));
    // The range check runs on the signed number, before the cast could turn a negative into a huge
    // size. The limit 32767 keeps each coordinate within the int16_t that the pixel functions
    // take. Zero is accepted and makes an empty bitmap.
    uint32_t width =
        uint32_t(nb_arg_validate_int_range(nb_obj_get_int(args[0]), 0, 32767, NB_QSTR_width));
    uint32_t height =
        uint32_t(nb_arg_validate_int_range(nb_obj_get_int(args[1]), 0, 32767, NB_QSTR_height));
    // At least 1, so that value_count - 1 below cannot wrap around.
    uint32_t value_count =
        uint32_t(nb_arg_validate_int_range(nb_obj_get_int(args[2]), 1, 65536, NB_QSTR_value_count));
    uint32_t bits = 1;
    // Finds the smallest supported depth that holds the largest value, value_count - 1, by trying
    // 1, 2, 4, 8 and 16 bits. For 5 values, 4 >> 1 and 4 >> 2 are non-zero and 4 >> 4 is 0, giving
    // 4 bits; 256 values give 8 and 257 give 16. The step of 8 is taken once at most, as 65535 >>
    // 16 is already 0.
    while ((value_count - 1) >> bits) {
        bits = bits < 8 ? bits * 2 : bits + 8;
    }
    displayio_bitmap_t *self = nb_obj_malloc<displayio_bitmap_t>(type);
    common_hal_displayio_bitmap_construct(self, width, height, bits);
    return NB_OBJ_FROM_PTR(self);
}

static nb_obj_t bitmap_get_width(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_bitmap_get_width(live_bitmap(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(bitmap_get_width_obj, bitmap_get_width);

static nb_obj_t bitmap_get_height(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_bitmap_get_height(live_bitmap(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(bitmap_get_height_obj, bitmap_get_height);

static nb_obj_t bitmap_get_bits_per_value(nb_obj_t self) {
    return nb_obj_new_small_int(
        nb_int_t(common_hal_displayio_bitmap_get_bits_per_value(live_bitmap(self))));
}
static NB_DEFINE_CONST_FUN_OBJ_1(bitmap_get_bits_per_value_obj, bitmap_get_bits_per_value);

// The value v checked against the bitmap's depth.
static uint32_t checked_value(displayio_bitmap_t *self, nb_obj_t v) {
    // Handled apart because the shift below would overflow a 32-bit nb_int_t at this depth. The
    // constructor above picks 16 bits at most, so it never leads here.
    if (self->bits_per_value == 32) {
        return uint32_t(nb_obj_get_int_truncated(v)); // bitmaps made internally: any word
    }
    // The largest value the depth can hold: 15 for 4 bits, 65535 for 16.
    nb_int_t max = (nb_int_t(1) << self->bits_per_value) - 1;
    return uint32_t(nb_arg_validate_int_range(nb_obj_get_int(v), 0, max, NB_QSTR_value));
}

static nb_obj_t bitmap_subscr(nb_obj_t self_in, nb_obj_t index, nb_obj_t value) {
    displayio_bitmap_t *self = live_bitmap(self_in);
    // One slot serves three operations: a null value means delete, the sentinel means read, and
    // anything else is the value to store.
    if (value == NB_OBJ_NULL) {
        nb_raise_AttributeError(NB_ERROR_TEXT("Cannot delete values"));
    }
    if (nb_obj_is_exact_type(index, &nb_type_slice)) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("Slices not supported"));
    }
    nb_int_t x, y, i;
    // A single integer counts pixels row by row from the top left; otherwise the index must be an
    // (x, y) pair.
    if (nb_obj_get_int_maybe(index, &i)) {
        // An empty bitmap gives last = -1, so each index is refused and the division by a zero
        // width below is never reached. The largest bitmap Python can make has 32767 * 32767 =
        // 1073676289 pixels, which fits a signed 32-bit integer.
        nb_int_t last = nb_int_t(self->width) * self->height - 1;
        if (i < 0 || i > last) {
            nb_raise_IndexError_varg(NB_ERROR_TEXT("%q must be %d-%d"), unsigned(NB_QSTR_index), 0,
                                     int(last));
        }
        // With width 10, index 23 is x = 3, y = 2.
        x = i % self->width;
        y = i / self->width;
    } else {
        nb_obj_t *items;
        nb_obj_get_array_fixed_n(index, 2, &items);
        x = nb_obj_get_int(items[0]);
        y = nb_obj_get_int(items[1]);
        // Negative coordinates are not counted from the end as in a list; they raise. Passing both
        // checks also makes the int16_t casts below lossless for bitmaps made from Python.
        if (x < 0 || x >= self->width) {
            nb_raise_IndexError_varg(NB_ERROR_TEXT("%q must be %d-%d"), unsigned(NB_QSTR_x), 0,
                                     int(self->width) - 1);
        }
        if (y < 0 || y >= self->height) {
            nb_raise_IndexError_varg(NB_ERROR_TEXT("%q must be %d-%d"), unsigned(NB_QSTR_y), 0,
                                     int(self->height) - 1);
        }
    }
    // The result may need all 32 bits, more than a small int can hold on a 32-bit port.
    if (value == NB_OBJ_SENTINEL) {
        return nb_obj_new_int_from_uint(
            common_hal_displayio_bitmap_get_pixel(self, int16_t(x), int16_t(y)));
    }
    // checked_value runs before the call, so a value out of range raises with the pixel and the
    // dirty area untouched.
    common_hal_displayio_bitmap_set_pixel(self, int16_t(x), int16_t(y), checked_value(self, value));
    return nb_const_none;
}

static nb_obj_t bitmap_fill(nb_obj_t self_in, nb_obj_t value) {
    displayio_bitmap_t *self = live_bitmap(self_in);
    common_hal_displayio_bitmap_fill(self, checked_value(self, value));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(bitmap_fill_obj, bitmap_fill);

static nb_obj_t bitmap_dirty(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_x1, ARG_y1, ARG_x2, ARG_y2 };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_x1, NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_y1, NB_ARG_INT, {.u_int = 0}},
        {NB_QSTR_x2, NB_ARG_INT, {.u_int = -1}},
        {NB_QSTR_y2, NB_ARG_INT, {.u_int = -1}},
    };
    displayio_bitmap_t *self = live_bitmap(args[0]);
    nb_arg_val_t vals[4];
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 4, allowed, vals);
    // -1 stands for "not given" and becomes the full size, so an explicit -1 means the same. On a
    // 20 x 10 bitmap, dirty(x1=5) marks the area from (5, 0) to (20, 10), and dirty() the whole
    // bitmap.
    nb_int_t x2 = vals[ARG_x2].u_int == -1 ? self->width : vals[ARG_x2].u_int;
    nb_int_t y2 = vals[ARG_y2].u_int == -1 ? self->height : vals[ARG_y2].u_int;
    displayio_area_t area;
    displayio_area_set(&area, vals[ARG_x1].u_int, vals[ARG_y1].u_int, x2, y2);
    common_hal_displayio_bitmap_dirty(self, &area);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(bitmap_dirty_obj, 1, bitmap_dirty);

static nb_obj_t bitmap_deinit(nb_obj_t self) {
    common_hal_displayio_bitmap_deinit(nb_obj_to_ptr<displayio_bitmap_t>(self));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(bitmap_deinit_obj, bitmap_deinit);

static int bitmap_get_buffer(nb_obj_t self_in, nb_buffer_info_t *info, unsigned flags) {
    displayio_bitmap_t *self = live_bitmap(self_in);
    // A non-zero return refuses the buffer request; a read-only bitmap can still be opened for
    // reading.
    if ((flags & NB_BUFFER_WRITE) && self->read_only) {
        return 1;
    }
    info->buf = self->data;
    // stride counts 32-bit words per row, hence the 4: stride 3 and height 10 give 120 bytes. Any
    // padding at the end of a row is part of the buffer. Writes made through it bypass set_pixel
    // and mark nothing dirty, so the writer has to call dirty() afterwards.
    info->len = size_t(self->stride) * self->height * 4;
    // Depths below 8 bits are exposed as packed bytes, several pixels to an item.
    info->typecode = self->bits_per_value == 16 ? 'H' : self->bits_per_value == 32 ? 'I' : 'B';
    return 0;
}

// The three entries after the type are getter, setter and deleter; None for the last two makes the
// property read-only.
static const nb_obj_property_t bitmap_width = {
    {&nb_type_property}, NB_ROM_PTR(&bitmap_get_width_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t bitmap_height = {
    {&nb_type_property}, NB_ROM_PTR(&bitmap_get_height_obj), nb_const_none, nb_const_none};
static const nb_obj_property_t bitmap_bits_per_value = {
    {&nb_type_property}, NB_ROM_PTR(&bitmap_get_bits_per_value_obj), nb_const_none, nb_const_none};

static const nb_rom_map_elem_t bitmap_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_width), NB_ROM_PTR(&bitmap_width)},
    {NB_ROM_QSTR(NB_QSTR_height), NB_ROM_PTR(&bitmap_height)},
    {NB_ROM_QSTR(NB_QSTR_bits_per_value), NB_ROM_PTR(&bitmap_bits_per_value)},
    {NB_ROM_QSTR(NB_QSTR_fill), NB_ROM_PTR(&bitmap_fill_obj)},
    {NB_ROM_QSTR(NB_QSTR_dirty), NB_ROM_PTR(&bitmap_dirty_obj)},
    {NB_ROM_QSTR(NB_QSTR_deinit), NB_ROM_PTR(&bitmap_deinit_obj)},
};
static NB_DEFINE_CONST_DICT(bitmap_locals_dict, bitmap_locals_table);

// Four slots, matching nb_obj_type_def_t<4> in the header; a new slot means changing both. The
// flag accompanies the property objects in the locals table.
NB_DEFINE_TYPE(displayio_bitmap_type, 4, NB_QSTR_Bitmap, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(bitmap_make_new), nb_slot_subscr(bitmap_subscr),
               nb_slot_buffer(bitmap_get_buffer), nb_slot_locals_dict(&bitmap_locals_dict));
