// displayio.Group: argument checking and the Python type.

#include "shared-bindings/displayio/group.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objproperty.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/runtime.h"

// The native group of a Group or of an instance of a Python subclass.
static displayio_group_t *group(nb_obj_t self) {
    // For an instance of a Python subclass the native group is a separate object held by the
    // instance, so self must not be used as a displayio_group_t directly. Null means that self has
    // no Group in it at all.
    nb_obj_t native = nb_obj_cast_to_native_base(self, &displayio_group_type);
    if (native == NB_OBJ_NULL) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("Must be a %q subclass."), unsigned(NB_QSTR_Group));
    }
    // Catches a subclass whose __init__ uses the group before it has called super().__init__(),
    // when the native part is not yet set up.
    nb_obj_assert_native_inited(native);
    return nb_obj_to_ptr<displayio_group_t>(native);
}

static int16_t checked_position(nb_obj_t v, qstr name) {
    // The limits are those of int16_t, so the cast loses nothing; name is the argument named in
    // the error.
    return int16_t(nb_arg_validate_int_range(nb_obj_get_int(v), INT16_MIN, INT16_MAX, name));
}

static uint32_t checked_scale(nb_obj_t v) {
    // Scale starts at 1: zero and negative factors are refused before the unsigned cast. The
    // constructor and the scale setter share this check.
    return uint32_t(nb_arg_validate_int_range(nb_obj_get_int(v), 1, 32767, NB_QSTR_scale));
}

static nb_obj_t group_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    enum { ARG_scale, ARG_x, ARG_y };
    // The arguments are taken as objects, not as parsed integers, so that the constructor can use
    // the same checkers as the property setters. The defaults, scale 1 at (0, 0), pass through
    // them too.
    static const nb_arg_t allowed[] = {
        {NB_QSTR_scale, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_obj_new_small_int(1)}},
        {NB_QSTR_x, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_obj_new_small_int(0)}},
        {NB_QSTR_y, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_obj_new_small_int(0)}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 3, allowed, vals);
    uint32_t scale = checked_scale(vals[ARG_scale].u_obj);
    int16_t x = checked_position(vals[ARG_x].u_obj, NB_QSTR_x);
    int16_t y = checked_position(vals[ARG_y].u_obj, NB_QSTR_y);
    // Allocated after all three checks, so a bad argument raises before an object exists.
    displayio_group_t *self = nb_obj_malloc<displayio_group_t>(type);
    common_hal_displayio_group_construct(self, scale, x, y);
    return NB_OBJ_FROM_PTR(self);
}

// ---- Properties ----------------------------------------------------------------------------

static nb_obj_t group_get_hidden(nb_obj_t self) {
    return nb_obj_new_bool(common_hal_displayio_group_get_hidden(group(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(group_get_hidden_obj, group_get_hidden);
static nb_obj_t group_set_hidden(nb_obj_t self, nb_obj_t v) {
    // Takes any object by its Python truth, with no type check.
    common_hal_displayio_group_set_hidden(group(self), nb_obj_is_true(v));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(group_set_hidden_obj, group_set_hidden);

static nb_obj_t group_get_scale(nb_obj_t self) {
    return nb_obj_new_small_int(nb_int_t(common_hal_displayio_group_get_scale(group(self))));
}
static NB_DEFINE_CONST_FUN_OBJ_1(group_get_scale_obj, group_get_scale);
static nb_obj_t group_set_scale(nb_obj_t self, nb_obj_t v) {
    // self is resolved first, so an unusable group is reported before a bad value. The x and y
    // setters keep the same order.
    displayio_group_t *g = group(self);
    common_hal_displayio_group_set_scale(g, checked_scale(v));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(group_set_scale_obj, group_set_scale);

static nb_obj_t group_get_x(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_group_get_x(group(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(group_get_x_obj, group_get_x);
static nb_obj_t group_set_x(nb_obj_t self, nb_obj_t v) {
    displayio_group_t *g = group(self);
    common_hal_displayio_group_set_x(g, checked_position(v, NB_QSTR_x));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(group_set_x_obj, group_set_x);

static nb_obj_t group_get_y(nb_obj_t self) {
    return nb_obj_new_small_int(common_hal_displayio_group_get_y(group(self)));
}
static NB_DEFINE_CONST_FUN_OBJ_1(group_get_y_obj, group_get_y);
static nb_obj_t group_set_y(nb_obj_t self, nb_obj_t v) {
    displayio_group_t *g = group(self);
    common_hal_displayio_group_set_y(g, checked_position(v, NB_QSTR_y));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(group_set_y_obj, group_set_y);

// Getter, setter, and None in place of a deleter; the other three properties are laid out alike.
static const nb_obj_property_t group_hidden = {{&nb_type_property},
                                               NB_ROM_PTR(&group_get_hidden_obj),
                                               NB_ROM_PTR(&group_set_hidden_obj),
                                               nb_const_none};
static const nb_obj_property_t group_scale = {{&nb_type_property},
                                              NB_ROM_PTR(&group_get_scale_obj),
                                              NB_ROM_PTR(&group_set_scale_obj),
                                              nb_const_none};
static const nb_obj_property_t group_x = {
    {&nb_type_property}, NB_ROM_PTR(&group_get_x_obj), NB_ROM_PTR(&group_set_x_obj), nb_const_none};
static const nb_obj_property_t group_y = {
    {&nb_type_property}, NB_ROM_PTR(&group_get_y_obj), NB_ROM_PTR(&group_set_y_obj), nb_const_none};

// ---- Members -------------------------------------------------------------------------------

static size_t member_index(nb_obj_t self_in, displayio_group_t *self, nb_obj_t index) {
    // Turns a Python index into a position from 0 to len - 1, counting negatives from the end:
    // with 3 members, -1 gives 2, while 3 and -4 raise IndexError. In an empty group each index
    // raises. The type comes from self_in, not from the native group, so an error can name the
    // Python subclass.
    return nb_get_index(nb_obj_get_type(self_in), common_hal_displayio_group_get_len(self), index,
                        false);
}

static nb_obj_t group_append(nb_obj_t self_in, nb_obj_t layer) {
    displayio_group_t *self = group(self_in);
    // Appending is inserting at the position just past the last member.
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(group_append_obj, group_append);

static nb_obj_t group_insert(nb_obj_t self_in, nb_obj_t index, nb_obj_t layer) {
    displayio_group_t *self = group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    nb_int_t i;
    // Position len is valid for an insertion but not for an existing member, so it is let through
    // before member_index would refuse it. With 3 members, 3 appends, -1 becomes 2 and inserts
    // before the last one, and 4 raises. Unlike list.insert, an index out of range is not clamped.
    size_t at = nb_obj_get_int_maybe(index, &i) && i == nb_int_t(len)
                    ? len
                    : member_index(self_in, self, index);
    common_hal_displayio_group_insert(self, at, layer);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(group_insert_obj, group_insert);

static nb_obj_t group_index(nb_obj_t self_in, nb_obj_t layer) {
    nb_int_t i = common_hal_displayio_group_index(group(self_in), layer);
    // A negative result means that the layer is not a member; remove gets its ValueError from here
    // as well.
    if (i < 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("object not in sequence"));
    }
    return nb_obj_new_small_int(i);
}
static NB_DEFINE_CONST_FUN_OBJ_2(group_index_obj, group_index);

static nb_obj_t group_pop(size_t n_args, const nb_obj_t *args) {
    displayio_group_t *self = group(args[0]);
    // Without an index the last member is taken. On an empty group member_index then raises
    // IndexError, so the pop below never sees a position that does not exist.
    nb_obj_t index = n_args > 1 ? args[1] : nb_obj_new_small_int(-1);
    return common_hal_displayio_group_pop(self, member_index(args[0], self, index));
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(group_pop_obj, 1, 2, group_pop);

static nb_obj_t group_remove(nb_obj_t self_in, nb_obj_t layer) {
    // group_index either raises or returns a non-negative small int, so the value can be unwrapped
    // below without another check. The popped layer is dropped, as remove returns None.
    nb_obj_t index = group_index(self_in, layer);
    displayio_group_t *self = group(self_in);
    common_hal_displayio_group_pop(self, size_t(nb_obj_small_int_value(index)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(group_remove_obj, group_remove);

static nb_obj_t group_sort(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    // args[0] is the group; the remaining positional and keyword arguments are passed on unparsed,
    // so the sort itself has to check them.
    common_hal_displayio_group_sort(group(args[0]), n_args - 1, args + 1, kw_args);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(group_sort_obj, 1, group_sort);

static nb_obj_t group_unary_op(nb_unary_op_t op, nb_obj_t self_in) {
    displayio_group_t *self = group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    switch (op) {
    // An empty group is false, as an empty list is.
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(len != 0);
    case NB_UNARY_OP_LEN:
        return nb_obj_new_small_int(nb_int_t(len));
    default:
        // Null tells the runtime that the operation is not supported.
        return NB_OBJ_NULL;
    }
}

static nb_obj_t group_subscr(nb_obj_t self_in, nb_obj_t index, nb_obj_t value) {
    displayio_group_t *self = group(self_in);
    // Slices are turned away first, because member_index handles a single position only.
    if (nb_obj_is_exact_type(index, &nb_type_slice)) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("Slices not supported"));
    }
    // Resolved before the operation is chosen, so reading, deleting and storing share the same
    // bounds, and a bad index raises with the group unchanged.
    size_t i = member_index(self_in, self, index);
    // The sentinel asks for a read and null for a deletion; anything else is the layer to put at
    // position i.
    if (value == NB_OBJ_SENTINEL) {
        return common_hal_displayio_group_get(self, i);
    }
    if (value == NB_OBJ_NULL) {
        // del group[i] is a pop whose result is discarded.
        common_hal_displayio_group_pop(self, i);
    } else {
        common_hal_displayio_group_set(self, i, value);
    }
    return nb_const_none;
}

static const nb_rom_map_elem_t group_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_hidden), NB_ROM_PTR(&group_hidden)},
    {NB_ROM_QSTR(NB_QSTR_scale), NB_ROM_PTR(&group_scale)},
    {NB_ROM_QSTR(NB_QSTR_x), NB_ROM_PTR(&group_x)},
    {NB_ROM_QSTR(NB_QSTR_y), NB_ROM_PTR(&group_y)},
    {NB_ROM_QSTR(NB_QSTR_append), NB_ROM_PTR(&group_append_obj)},
    {NB_ROM_QSTR(NB_QSTR_insert), NB_ROM_PTR(&group_insert_obj)},
    {NB_ROM_QSTR(NB_QSTR_index), NB_ROM_PTR(&group_index_obj)},
    {NB_ROM_QSTR(NB_QSTR_pop), NB_ROM_PTR(&group_pop_obj)},
    {NB_ROM_QSTR(NB_QSTR_remove), NB_ROM_PTR(&group_remove_obj)},
    {NB_ROM_QSTR(NB_QSTR_sort), NB_ROM_PTR(&group_sort_obj)},
};
static NB_DEFINE_CONST_DICT(group_locals_dict, group_locals_table);

// Five slots, as many as the 5 states. Iteration has no code of its own here: the generic iterator
// fetches members through group_subscr, so a change to reading by index also affects for loops.
NB_DEFINE_TYPE(displayio_group_type, 5, NB_QSTR_Group, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(group_make_new), nb_slot_unary_op(group_unary_op),
               nb_slot_subscr(group_subscr), nb_slot_getiter(nb_obj_generic_subscript_getiter),
               nb_slot_locals_dict(&group_locals_dict));
