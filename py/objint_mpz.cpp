// Arithmetic of the int type on mpz numbers: the binary operations the runtime hands over when
// small ints overflow or an operand is a heap int, and the unary operations.
//
// Small operands become fixed mpz numbers over two stack digits; every result is a fresh heap
// int that is normalised back to a small int when it fits, so operands are never changed.

#include "py/misc.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// ---- Unary ----------------------------------------------------------------------------------

nb_obj_t nb_obj_int_unary_op(nb_unary_op_t op, nb_obj_t o) {
    // Small ints are worked out on the machine value, with no mpz built. Returning o itself is
    // enough where the value stays the same, because ints are never changed in place; a small int
    // is also its own hash.
    if (nb_obj_is_small_int(o)) {
        nb_int_t v = nb_obj_small_int_value(o);
        switch (op) {
        case NB_UNARY_OP_BOOL:
            return nb_obj_new_bool(v != 0);
        case NB_UNARY_OP_POSITIVE:
        case NB_UNARY_OP_HASH:
        case NB_UNARY_OP_INT_MAYBE:
            return o;
        case NB_UNARY_OP_INVERT:
            // Inverting cannot leave the small range: at the lower limit, ~(-2^30) is 2^30 - 1,
            // which still fits. That is why this case builds a small int directly while negation
            // and abs go through nb_obj_new_int.
            return nb_obj_new_small_int(~v);
        case NB_UNARY_OP_NEGATIVE:
            return nb_obj_new_int(-v); // -(-2^30) is a heap int
        case NB_UNARY_OP_ABS:
            return v < 0 ? nb_obj_new_int(-v) : o;
        default:
            return NB_OBJ_NULL;
        }
    }
    // Whatever is not a small int is cast to a heap int without a check, so the caller must pass
    // an int.
    const mpz_t *z = &nb_obj_to_ptr<nb_obj_int_t>(o)->mpz;
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(!mpz_is_zero(z));
    case NB_UNARY_OP_HASH:
        return nb_obj_new_small_int(mpz_hash(z));
    case NB_UNARY_OP_POSITIVE:
    case NB_UNARY_OP_INT_MAYBE:
        return o;
    case NB_UNARY_OP_NEGATIVE:
    case NB_UNARY_OP_INVERT:
    case NB_UNARY_OP_ABS: {
        nb_obj_int_t *r = nb_obj_int_new_mpz();
        if (op == NB_UNARY_OP_NEGATIVE) {
            mpz_neg_inpl(&r->mpz, z);
        } else if (op == NB_UNARY_OP_INVERT) {
            mpz_not_inpl(&r->mpz, z);
        } else {
            mpz_abs_inpl(&r->mpz, z);
        }
        // The result can fit a small int even though the operand did not: negating the heap int
        // 2^30 gives -2^30.
        return nb_obj_int_normalise(r);
    }
    default:
        return NB_OBJ_NULL;
    }
}

// ---- Binary ---------------------------------------------------------------------------------

// True for the sequences an int on the left repeats (n * seq is seq * n).
static bool is_repeatable_sequence(nb_obj_t o) {
    return nb_obj_is_str_or_bytes(o) || nb_obj_is_exact_type(o, &nb_type_tuple) ||
           nb_obj_is_exact_type(o, &nb_type_list);
}

// A tuple of two objects.
static nb_obj_t new_pair(nb_obj_t a, nb_obj_t b) {
    nb_obj_t items[2] = {a, b};
    return nb_obj_new_tuple(2, items);
}

// lhs >> rhs for a heap-int count: every bit goes, leaving 0 or -1.
static nb_obj_t shift_out_all(const mpz_t *zl) {
    // A right shift rounds towards minus infinity, so a negative number ends at -1 and not at 0.
    return nb_obj_new_small_int(mpz_is_neg(zl) ? -1 : 0);
}

// Only the type of rhs is tested below; lhs is taken to be an int already.
nb_obj_t nb_obj_int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    mpz_t l_temp, r_temp;
    mpz_dig_t l_dig[MPZ_NUM_DIG_FOR_INT], r_dig[MPZ_NUM_DIG_FOR_INT];

    if (!nb_obj_is_int(rhs)) {
        if (rhs == nb_const_false || rhs == nb_const_true) {
            // True and False become 1 and 0, and the call repeats once at most, because the new
            // rhs is a small int.
            return nb_obj_int_binary_op(op, lhs, nb_obj_new_small_int(rhs == nb_const_true));
        }
        if (nb_obj_is_float(rhs)) {
            // Float and complex operands take over the whole operation. They receive op as it
            // came, since in-place codes are only mapped to plain ones further down.
            return nb_obj_float_binary_op(op, nb_obj_int_as_float(lhs), rhs);
        }
        if (nb_obj_is_exact_type(rhs, &nb_type_complex)) {
            return nb_obj_complex_binary_op(op, nb_obj_int_as_float(lhs), 0.0f, rhs);
        }
        if ((op == NB_BINARY_OP_MULTIPLY || op == NB_BINARY_OP_INPLACE_MULTIPLY) &&
            is_repeatable_sequence(rhs)) {
            // The operands are swapped so that the sequence's own operator does the repeating: 3 *
            // [0] is evaluated as [0] * 3. The in-place form uses plain multiply as well, so the
            // sequence on the right is not extended in place.
            return nb_binary_op(NB_BINARY_OP_MULTIPLY, rhs, lhs);
        }
        return NB_OBJ_NULL;
    }

    // The returned pointers may refer to the temporaries and digit arrays above, so those must
    // live as long as zl and zr are used. Each operand has its own pair because both can be small.
    const mpz_t *zl = nb_obj_int_get_mpz(lhs, &l_temp, l_dig);
    const mpz_t *zr = nb_obj_int_get_mpz(rhs, &r_temp, r_dig);

    // The in-place codes from OR to POWER must stand in the same order as the plain ones, because
    // one constant offset maps the whole range. Ints cannot change, so both forms give the same
    // result.
    if (op >= NB_BINARY_OP_INPLACE_OR && op <= NB_BINARY_OP_INPLACE_POWER) {
        op = nb_binary_op_t(op + (NB_BINARY_OP_OR - NB_BINARY_OP_INPLACE_OR));
    }

    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(mpz_cmp(zl, zr) < 0);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(mpz_cmp(zl, zr) > 0);
    case NB_BINARY_OP_EQUAL:
        return nb_obj_new_bool(mpz_cmp(zl, zr) == 0);
    case NB_BINARY_OP_LESS_EQUAL:
        return nb_obj_new_bool(mpz_cmp(zl, zr) <= 0);
    case NB_BINARY_OP_MORE_EQUAL:
        return nb_obj_new_bool(mpz_cmp(zl, zr) >= 0);

    case NB_BINARY_OP_TRUE_DIVIDE: {
        // Tested before dividing, because a float division by zero would give infinity or NaN
        // instead of an exception.
        if (mpz_is_zero(zr)) {
            nb_raise_ZeroDivisionError();
        }
        return nb_obj_new_float(mpz_as_float(zl) / mpz_as_float(zr));
    }

    case NB_BINARY_OP_OR:
    case NB_BINARY_OP_XOR:
    case NB_BINARY_OP_AND:
    case NB_BINARY_OP_ADD:
    case NB_BINARY_OP_SUBTRACT:
    case NB_BINARY_OP_MULTIPLY: {
        nb_obj_int_t *r = nb_obj_int_new_mpz();
        switch (op) {
        case NB_BINARY_OP_OR:
            mpz_or_inpl(&r->mpz, zl, zr);
            break;
        case NB_BINARY_OP_XOR:
            mpz_xor_inpl(&r->mpz, zl, zr);
            break;
        case NB_BINARY_OP_AND:
            mpz_and_inpl(&r->mpz, zl, zr);
            break;
        case NB_BINARY_OP_ADD:
            mpz_add_inpl(&r->mpz, zl, zr);
            break;
        case NB_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&r->mpz, zl, zr);
            break;
        // Only MULTIPLY reaches the default, since the outer case labels let in just the six
        // operations.
        default:
            mpz_mul_inpl(&r->mpz, zl, zr);
            break;
        }
        return nb_obj_int_normalise(r);
    }

    case NB_BINARY_OP_LSHIFT:
    case NB_BINARY_OP_RSHIFT: {
        // The sign is tested first because the count is later cast to size_t, where -1 would turn
        // into a huge shift.
        if (mpz_is_neg(zr)) {
            nb_raise_ValueError(NB_ERROR_TEXT("negative shift count"));
        }
        // A count too large for int32_t still has a defined right shift: 5 >> 2^40 is 0 and -5 >>
        // 2^40 is -1. Left shifts get no such shortcut, as their result would need that many bits.
        // A heap count that does fit, such as 2^30, carries on below.
        if (op == NB_BINARY_OP_RSHIFT && !nb_obj_is_small_int(rhs)) {
            int32_t count;
            if (!mpz_as_int_checked(zr, &count)) {
                return shift_out_all(zl);
            }
        }
        nb_int_t count = nb_obj_int_get_checked(rhs);
        nb_obj_int_t *r = nb_obj_int_new_mpz();
        if (op == NB_BINARY_OP_LSHIFT) {
            mpz_shl_inpl(&r->mpz, zl, size_t(count));
        } else {
            mpz_shr_inpl(&r->mpz, zl, size_t(count));
        }
        return nb_obj_int_normalise(r);
    }

    case NB_BINARY_OP_FLOOR_DIVIDE:
    case NB_BINARY_OP_MODULO:
    case NB_BINARY_OP_DIVMOD: {
        if (mpz_is_zero(zr)) {
            nb_raise_ZeroDivisionError();
        }
        // A null pointer tells mpz_divmod_inpl that this half is not wanted, so floor division and
        // modulo allocate one result and divmod allocates two. At least one of the two is always
        // set.
        nb_obj_int_t *quo = op != NB_BINARY_OP_MODULO ? nb_obj_int_new_mpz() : nullptr;
        nb_obj_int_t *rem = op != NB_BINARY_OP_FLOOR_DIVIDE ? nb_obj_int_new_mpz() : nullptr;
        mpz_divmod_inpl(quo ? &quo->mpz : nullptr, rem ? &rem->mpz : nullptr, zl, zr);
        if (rem == nullptr) {
            return nb_obj_int_normalise(quo);
        }
        if (quo == nullptr) {
            return nb_obj_int_normalise(rem);
        }
        nb_obj_t q = nb_obj_int_normalise(quo);
        return new_pair(q, nb_obj_int_normalise(rem));
    }

    case NB_BINARY_OP_POWER: {
        // A negative exponent generally gives a fraction, as in 2 ** -1 == 0.5, so the float
        // operator computes it from lhs as a float and the unchanged rhs.
        if (mpz_is_neg(zr)) {
            return nb_obj_float_binary_op(op, nb_obj_int_as_float(lhs), rhs);
        }
        nb_obj_int_t *r = nb_obj_int_new_mpz();
        mpz_pow_inpl(&r->mpz, zl, zr);
        return nb_obj_int_normalise(r);
    }

    default:
        return NB_OBJ_NULL;
    }
}
