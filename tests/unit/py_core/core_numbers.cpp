// Stand-ins for the number types, which live outside the object core: small ints and packed
// floats only, as the core tests need them.

#include "py/formatfloat.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"
#include <bit>


static void int_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    if (nb_obj_is_small_int(o)) {
        nb_printf(print, "%d", int(nb_obj_small_int_value(o)));
    } else {
        nb_print_nb_int(print, o, 10, 'a', 0, ' ', 0, 0);
    }
}

// Returns NB_OBJ_NULL for an operation it does not support, and for an int that is not a small
// int, leaving the caller to deal with it.
static nb_obj_t int_unary_op(nb_unary_op_t op, nb_obj_t o) {
    if (!nb_obj_is_small_int(o)) {
        return NB_OBJ_NULL;
    }
    nb_int_t v = nb_obj_small_int_value(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(v != 0);
    // These three return the object itself, so an int hashes to its own value; the float hash
    // below relies on that.
    case NB_UNARY_OP_POSITIVE:
    case NB_UNARY_OP_HASH:
    case NB_UNARY_OP_INT_MAYBE:
        return o;
    case NB_UNARY_OP_INVERT:
        // Inverting maps the lowest small int to the highest and back, so the result fits without
        // a check. Negation does not have this property: the lowest value negated is one past the
        // maximum, which is why it goes through nb_obj_new_int.
        return nb_obj_new_small_int(~v);
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_int(-v);
    case NB_UNARY_OP_ABS:
        return v < 0 ? nb_obj_new_int(-v) : o;
    default:
        return NB_OBJ_NULL;
    }
}

// Does no arithmetic of its own and relies on nb_binary_op to handle ints directly. If that
// function passed the same operands back to this slot, the calls would never end.
static nb_obj_t int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    return nb_binary_op(op, lhs, rhs);
}
NB_DEFINE_TYPE(nb_type_int, 5, NB_QSTR_int, NB_TYPE_FLAG_PRINT_JSON, nb_slot_print(int_print),
               nb_slot_unary_op(int_unary_op), nb_slot_binary_op(int_binary_op),
               nb_slot_make_new(nullptr), nb_slot_call(nullptr));

static void float_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    char buf[NB_FLOAT_BUF_SIZE];
    int n = nb_format_float_repr(nb_obj_float_value(o), buf);
    nb_print_strn(print, buf, size_t(n), 0, ' ', 0);
}

static nb_obj_t float_unary_op(nb_unary_op_t op, nb_obj_t o) {
    nb_float_t f = nb_obj_float_value(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        // NaN compares unequal to zero and so counts as true, while -0.0 counts as false.
        return nb_obj_new_bool(f != 0.0f);
    case NB_UNARY_OP_POSITIVE:
    case NB_UNARY_OP_FLOAT_MAYBE:
        return o;
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_float(-f);
    case NB_UNARY_OP_ABS:
        return nb_obj_new_float(f < 0.0f ? -f : f);
    // The range test comes before the conversion because converting a float that does not fit the
    // integer type is undefined. The self-comparison rejects NaN, and the round trip rejects
    // fractions: 2.5 becomes 2, which is not 2.5.
    case NB_UNARY_OP_HASH: {
        // Integral floats hash as the int of the same value, so 1.0 and 1 share a key.
        if (f == f && f >= -1073741824.0f && f < 1073741824.0f && f == nb_float_t(nb_int_t(f))) {
            return nb_obj_new_small_int(nb_int_t(f));
        }
        // Dropping the two low bits leaves at most 30, so the result is not negative and fits a
        // small int. For 2.5 the bits 0x40200000 become 0x10080000. Floats that differ only in
        // those two bits share a hash, which is a harmless collision.
        return nb_obj_new_small_int(nb_int_t(std::bit_cast<uint32_t>(f) >> 2));
    }
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t float_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (op == NB_BINARY_OP_EQUAL || op == NB_BINARY_OP_NOT_EQUAL) {
        nb_float_t b;
        // A right operand with no float value gives NB_OBJ_NULL, meaning that this type has no
        // answer, and not False.
        if (!nb_obj_get_float_maybe(rhs, &b)) {
            return NB_OBJ_NULL;
        }
        // NaN is unequal even to itself, so the type must keep NB_TYPE_FLAG_EQ_NOT_REFLEXIVE; an
        // identity shortcut would wrongly report equality.
        bool eq = nb_obj_float_value(lhs) == b;
        return nb_obj_new_bool(op == NB_BINARY_OP_EQUAL ? eq : !eq);
    }
    return nb_binary_op(op, lhs, rhs);
}
NB_DEFINE_TYPE(nb_type_float, 4, NB_QSTR_float,
               NB_TYPE_FLAG_PRINT_JSON | NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                   NB_TYPE_FLAG_EQ_NOT_REFLEXIVE,
               nb_slot_print(float_print), nb_slot_unary_op(float_unary_op),
               nb_slot_binary_op(float_binary_op), nb_slot_make_new(nullptr));

// No object is ever complex here. The outputs are left unwritten, so callers must check the result
// before reading them.
bool nb_obj_complex_get_maybe(nb_obj_t o, nb_float_t *real, nb_float_t *imag) {
    (void)o;
    (void)real;
    (void)imag;
    return false;
}

// The answer is always no, so code that asks first does not reach the big-int readers below, whose
// results are only placeholders.
bool nb_obj_is_big_int(nb_obj_t o) {
    (void)o;
    return false;
}

// Reports failure and leaves *value untouched.
bool nb_obj_big_int_get_checked(nb_obj_t o, nb_int_t *value) {
    (void)o;
    (void)value;
    return false;
}

nb_int_t nb_obj_big_int_get_truncated(nb_obj_t o) {
    (void)o;
    return 0;
}

nb_float_t nb_obj_big_int_as_float(nb_obj_t o) {
    (void)o;
    return 0.0f;
}
// A value outside the small-int range goes to the long long version, which raises OverflowError
// for it, so no larger int object is ever created.
nb_obj_t nb_obj_new_int(nb_int_t n) {
    if (nb_small_int_fits(n)) {
        return nb_obj_new_small_int(n);
    }
    return nb_obj_new_int_from_ll(n);
}

// The comparison is made unsigned, before the cast; casting first could turn a large n negative
// and let it pass as small.
nb_obj_t nb_obj_new_int_from_uint(nb_uint_t n) {
    if (n <= nb_uint_t(NB_SMALL_INT_MAX)) {
        return nb_obj_new_small_int(nb_int_t(n));
    }
    return nb_obj_new_int_from_ull(n);
}

// Both bounds are tested at full width before narrowing, so a large value cannot be cut down to
// one that looks valid. The function has no return after the raise because nb_raise_msg does not
// come back.
nb_obj_t nb_obj_new_int_from_ll(long long n) {
    if (n >= NB_SMALL_INT_MIN && n <= NB_SMALL_INT_MAX) {
        return nb_obj_new_small_int(nb_int_t(n));
    }
    nb_raise_msg(&nb_type_OverflowError, NB_ERROR_TEXT("small int overflow"));
}

nb_obj_t nb_obj_new_int_from_ull(unsigned long long n) {
    if (n <= static_cast<unsigned long long>(NB_SMALL_INT_MAX)) {
        return nb_obj_new_small_int(nb_int_t(n));
    }
    nb_raise_msg(&nb_type_OverflowError, NB_ERROR_TEXT("small int overflow"));
}

