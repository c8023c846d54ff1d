// range objects and their iterator. Lengths, element values and iteration steps are computed in
// 64-bit arithmetic, so ranges reaching the ends of the machine range neither wrap nor loop.

#include "py/objrange.h"

#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/runtime.h"

// Divides the distance by the step, rounding up so that a partial last step still counts. Start 0,
// stop 10, step 3 gives (10 + 2) / 3 = 4, for 0, 3, 6, 9; start 10, stop 0, step -3 gives (-10 -
// 2) / -3 = 4. When stop lies behind start the quotient is zero or negative and becomes 0. Step
// must not be 0, because it is the divisor.
int64_t nb_range_len(nb_int_t start, nb_int_t stop, nb_int_t step) {
    int64_t span = int64_t(stop) - int64_t(start);
    int64_t len = step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
    return len < 0 ? 0 : len;
}

// ---- Iterator -----------------------------------------------------------------------------------

static nb_obj_t range_it_next(nb_obj_t self) {
    nb_obj_range_it_t *it = nb_obj_to_ptr<nb_obj_range_it_t>(self);
    nb_int_t cur = it->cur;
    // The sign of step decides which side of stop still has values. A range that is empty from the
    // outset fails this test on the first call.
    if (it->step > 0 ? cur < it->stop : cur > it->stop) {
        // Widened before adding: with cur 2147483646, stop 2147483647 and step 2, next is
        // 2147483648, which is past stop though no 32-bit integer can hold it.
        int64_t next = int64_t(cur) + it->step;
        // A step past stop ends the iteration; it may not wrap around the machine range.
        bool done = it->step > 0 ? next >= it->stop : next <= it->stop;
        // Only a next value short of stop is narrowed, so the cast loses nothing. Parking cur at
        // stop makes later calls fail the test above and keep returning null.
        it->cur = done ? it->stop : nb_int_t(next);
        return nb_obj_new_int(cur);
    }
    return NB_OBJ_NULL;
}

NB_DEFINE_TYPE(nb_type_range_it, 1, NB_QSTR_iterator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_iternext(range_it_next));

nb_obj_t nb_obj_new_range_iterator(nb_int_t start, nb_int_t stop, nb_int_t step,
                                   nb_obj_iter_buf_t *iter_buf) {
    // Guards the cast below: the iterator must fit in the buffer the caller supplies.
    static_assert(sizeof(nb_obj_range_it_t) <= sizeof(nb_obj_iter_buf_t));
    // An iterator built in the caller's buffer is valid only as long as that buffer is; with a
    // null buffer it gets a heap object of its own.
    nb_obj_range_it_t *it = iter_buf != nullptr
                                ? reinterpret_cast<nb_obj_range_it_t *>(iter_buf)
                                : nb_obj_malloc<nb_obj_range_it_t>(&nb_type_range_it);
    // Needed for the buffer case, where no allocation has set the type.
    it->base.type = &nb_type_range_it;
    it->cur = start;
    it->stop = stop;
    it->step = step;
    return NB_OBJ_FROM_PTR(it);
}

// ---- range ------------------------------------------------------------------------------------

static nb_obj_range_t *range_alloc(const nb_obj_type_t *type, nb_int_t start, nb_int_t stop,
                                   nb_int_t step) {
    // Stores the bounds unchecked; a nonzero step is up to the callers.
    nb_obj_range_t *r = nb_obj_malloc<nb_obj_range_t>(type);
    r->start = start;
    r->stop = stop;
    r->step = step;
    return r;
}

// Makes no test for a zero step, unlike range_make_new, so the caller must rule it out.
nb_obj_t nb_obj_new_range(nb_int_t start, nb_int_t stop, nb_int_t step) {
    return NB_OBJ_FROM_PTR(range_alloc(&nb_type_range, start, stop, step));
}

[[noreturn]] static void raise_zero_step(void) {
    nb_raise_ValueError_varg(NB_ERROR_TEXT("%q step cannot be zero"), unsigned(NB_QSTR_range));
}

static nb_obj_t range_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 3, false));
    nb_int_t start = 0;
    nb_int_t stop;
    nb_int_t step = 1;
    // A lone argument is the stop, not the start: range(5) runs from 0 with step 1.
    if (n_args == 1) {
        stop = nb_obj_get_int(args[0]);
    } else {
        start = nb_obj_get_int(args[0]);
        stop = nb_obj_get_int(args[1]);
        if (n_args == 3) {
            step = nb_obj_get_int(args[2]);
            // Refused here because nb_range_len divides by step and the iterator would never
            // advance.
            if (step == 0) {
                raise_zero_step();
            }
        }
    }
    return NB_OBJ_FROM_PTR(range_alloc(type, start, stop, step));
}

static void range_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_range_t *r = nb_obj_to_ptr<const nb_obj_range_t>(o);
    // Start is printed even when it was defaulted, while a step of 1 is left out: range(5) prints
    // as range(0, 5), and range(0, 10, 2) prints in full.
    nb_printf(print, "range(%d, %d", int(r->start), int(r->stop));
    if (r->step == 1) {
        nb_print_str(print, ")");
    } else {
        nb_printf(print, ", %d)", int(r->step));
    }
}

static void range_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    // A null dest[0] on entry asks for a load. For other attribute names dest stays as it was,
    // which reports that nothing was found.
    if (dest[0] != NB_OBJ_NULL) {
        return; // stores and deletes are refused
    }
    const nb_obj_range_t *r = nb_obj_to_ptr<const nb_obj_range_t>(self);
    if (attr == NB_QSTR_start) {
        dest[0] = nb_obj_new_int(r->start);
    } else if (attr == NB_QSTR_stop) {
        dest[0] = nb_obj_new_int(r->stop);
    } else if (attr == NB_QSTR_step) {
        dest[0] = nb_obj_new_int(r->step);
    }
}

static nb_obj_t range_unary_op(nb_unary_op_t op, nb_obj_t self) {
    const nb_obj_range_t *r = nb_obj_to_ptr<const nb_obj_range_t>(self);
    int64_t len = nb_range_len(r->start, r->stop, r->step);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(len > 0);
    case NB_UNARY_OP_LEN:
        // The length can exceed the machine range: from -2147483648 to 2147483647 by 1 there are
        // 4294967295 values, hence the 64-bit constructor.
        return nb_obj_new_int_from_ll(len);
    case NB_UNARY_OP_HASH:
        // A range has no value hash: it hashes by identity, as objects without operators do.
        return nb_obj_new_small_int(nb_int_t(self));
    default:
        return NB_OBJ_NULL;
    }
}

// v as a machine integer; OverflowError when a computed bound leaves the machine range.
static nb_int_t range_fit(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) {
        nb_raise_msg(&nb_type_OverflowError, NB_ERROR_TEXT("small int overflow"));
    }
    return nb_int_t(v);
}

static nb_obj_t range_subscr(nb_obj_t self, nb_obj_t index, nb_obj_t value) {
    // The sentinel marks a load; any other value is a store or a delete.
    if (value != NB_OBJ_SENTINEL) {
        return NB_OBJ_NULL; // ranges are immutable
    }
    const nb_obj_range_t *r = nb_obj_to_ptr<const nb_obj_range_t>(self);
    int64_t len = nb_range_len(r->start, r->stop, r->step);
    if (nb_obj_is_slice(index)) {
        nb_bound_slice_t b;
        // The length is capped because the helper takes a machine integer.
        nb_obj_slice_indices(index, nb_int_t(len > INT32_MAX ? INT32_MAX : len), &b);
        // Slice bounds are positions, so each is scaled by the step and offset by start. For
        // range(0, 10, 2)[1:3] this gives start 2, stop 6, step 2, that is 2 and 4. The steps
        // multiply, so [::2] on the same range has step 4.
        int64_t start = int64_t(r->start) + int64_t(r->step) * b.start;
        int64_t stop = int64_t(r->start) + int64_t(r->step) * b.stop;
        int64_t step = int64_t(r->step) * b.step;
        // The bounds are checked before range_alloc runs, so an overflow raises without creating a
        // range.
        return NB_OBJ_FROM_PTR(
            range_alloc(&nb_type_range, range_fit(start), range_fit(stop), range_fit(step)));
    }
    nb_int_t i;
    if (!nb_obj_get_int_maybe(index, &i)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q indices must be integers, not %s"),
                                unsigned(NB_QSTR_range), nb_obj_get_type_str(index));
    }
    // Negative positions count from the end. With four values, -1 becomes 3 and is accepted, while
    // -5 becomes -1 and raises IndexError.
    int64_t pos = i < 0 ? i + len : i;
    if (pos < 0 || pos >= len) {
        nb_raise_IndexError_varg(NB_ERROR_TEXT("%q out of range"), unsigned(NB_QSTR_index));
    }
    return nb_obj_new_int_from_ll(int64_t(r->start) + pos * r->step);
}

static nb_obj_t range_getiter(nb_obj_t self, nb_obj_iter_buf_t *iter_buf) {
    const nb_obj_range_t *r = nb_obj_to_ptr<const nb_obj_range_t>(self);
    // The iterator receives copies of the bounds and does not refer back to the range.
    return nb_obj_new_range_iterator(r->start, r->stop, r->step, iter_buf);
}

NB_DEFINE_TYPE(nb_type_range, 6, NB_QSTR_range, NB_TYPE_FLAG_NONE, nb_slot_make_new(range_make_new),
               nb_slot_attr(range_attr), nb_slot_print(range_print),
               nb_slot_unary_op(range_unary_op), nb_slot_subscr(range_subscr),
               nb_slot_getiter(range_getiter));
