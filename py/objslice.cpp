// slice objects: construction, printing, attributes and resolution against a length.

#include "py/objslice.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"

// Keeps a slice as three unresolved objects and turns them into machine integers only once a
// length is known. Both ways of making one, from C++ and through the type's constructor, end in a
// single allocation that stores the parts unchecked, so a bad bound or step raises at resolution
// and not at creation. Resolution takes its defaults and its clamping range from the sign of the
// step, and the indices method boxes that result into a tuple.
nb_obj_t nb_obj_new_slice(nb_obj_t start, nb_obj_t stop, nb_obj_t step) {
    nb_obj_slice_t *s = nb_obj_malloc<nb_obj_slice_t>(&nb_type_slice);
    s->start = start;
    s->stop = stop;
    s->step = step;
    return NB_OBJ_FROM_PTR(s);
}

// A bound clamped into [lo, hi] after counting a negative value from the end.
static nb_int_t slice_bound(nb_obj_t value, nb_int_t length, nb_int_t lo, nb_int_t hi) {
    nb_int_t v = nb_obj_get_int(value);
    // With length 5, -2 becomes 3, while -9 becomes -4 and is then raised to lo.
    if (v < 0) {
        v += length;
    }
    if (v < lo) {
        return lo;
    }
    return v > hi ? hi : v;
}

void nb_obj_slice_indices(nb_obj_t slice, nb_int_t length, nb_bound_slice_t *bound) {
    const nb_obj_slice_t *s = nb_obj_to_ptr<const nb_obj_slice_t>(slice);
    nb_int_t step = s->step == nb_const_none ? 1 : nb_obj_get_int(s->step);
    // A zero step has no direction, so neither range below would fit it; it is refused before
    // anything is written to bound.
    if (step == 0) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q step cannot be zero"), unsigned(NB_QSTR_slice));
    }
    if (step > 0) {
        bound->start = s->start == nb_const_none ? 0 : slice_bound(s->start, length, 0, length);
        bound->stop = s->stop == nb_const_none ? length : slice_bound(s->stop, length, 0, length);
    } else {
        // Going down, -1 means one before the first element, so an omitted stop still takes in
        // index 0. For length 5 and step -1, omitted bounds give 4 and -1; a start of 9 is cut to
        // 4, and a stop of -9 becomes -4 and is raised to -1.
        bound->start =
            s->start == nb_const_none ? length - 1 : slice_bound(s->start, length, -1, length - 1);
        bound->stop = s->stop == nb_const_none ? -1 : slice_bound(s->stop, length, -1, length - 1);
    }
    bound->step = step;
}

static nb_obj_t slice_indices(nb_obj_t self, nb_obj_t length) {
    nb_bound_slice_t b;
    nb_obj_slice_indices(self, nb_obj_get_int(length), &b);
    nb_obj_t items[3] = {nb_obj_new_int(b.start), nb_obj_new_int(b.stop), nb_obj_new_int(b.step)};
    return nb_obj_new_tuple(3, items);
}
static NB_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static nb_obj_t slice_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    if (type != &nb_type_slice) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("Cannot subclass slice"));
    }
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 3, false));
    // A lone argument is the stop, not the start.
    if (n_args == 1) {
        return nb_obj_new_slice(nb_const_none, args[0], nb_const_none);
    }
    return nb_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : nb_const_none);
}

static void slice_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_slice_t *s = nb_obj_to_ptr<const nb_obj_slice_t>(o);
    nb_print_str(print, "slice(");
    nb_obj_print_helper(print, s->start, PRINT_REPR);
    nb_print_str(print, ", ");
    nb_obj_print_helper(print, s->stop, PRINT_REPR);
    nb_print_str(print, ", ");
    nb_obj_print_helper(print, s->step, PRINT_REPR);
    nb_print_str(print, ")");
}

static void slice_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    if (dest[0] != NB_OBJ_NULL) {
        return; // stores and deletes are refused
    }
    const nb_obj_slice_t *s = nb_obj_to_ptr<const nb_obj_slice_t>(self);
    if (attr == NB_QSTR_start) {
        dest[0] = s->start;
    } else if (attr == NB_QSTR_stop) {
        dest[0] = s->stop;
    } else if (attr == NB_QSTR_step) {
        dest[0] = s->step;
    } else if (attr == NB_QSTR_indices) {
        dest[0] = NB_OBJ_FROM_PTR(&slice_indices_obj);
        // Putting self in the second slot binds the function, so the caller supplies only the
        // length.
        dest[1] = self;
    }
}

// Slices are unhashable and have no operators.
static nb_obj_t slice_unary_op(nb_unary_op_t op, nb_obj_t self) {
    (void)op;
    (void)self;
    return NB_OBJ_NULL;
}

NB_DEFINE_TYPE(nb_type_slice, 4, NB_QSTR_slice, NB_TYPE_FLAG_NONE, nb_slot_unary_op(slice_unary_op),
               nb_slot_attr(slice_attr), nb_slot_make_new(slice_make_new),
               nb_slot_print(slice_print));
