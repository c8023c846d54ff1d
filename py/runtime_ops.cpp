// Unary and binary operators: small integers inline, everything else through the types'
// operator slots with the in-place and reversed fall-backs.

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// ---- Unary ------------------------------------------------------------------------------------

static nb_obj_t small_int_negate(nb_int_t v) {
    // -(-2^30) leaves the small range: nb_obj_new_int makes it a big int.
    return nb_obj_new_int(-v);
}

nb_obj_t nb_unary_op(nb_unary_op_t op, nb_obj_t o) {
    if (op == NB_UNARY_OP_NOT) {
        return nb_obj_new_bool(!nb_obj_is_true(o));
    }
    if (nb_obj_is_small_int(o)) {
        nb_int_t v = nb_obj_small_int_value(o);
        switch (op) {
        case NB_UNARY_OP_POSITIVE:
        case NB_UNARY_OP_HASH:
        case NB_UNARY_OP_INT_MAYBE:
            return o;
        case NB_UNARY_OP_BOOL:
            return nb_obj_new_bool(v != 0);
        case NB_UNARY_OP_INVERT:
            return nb_obj_new_small_int(~v);
        case NB_UNARY_OP_NEGATIVE:
            return small_int_negate(v);
        case NB_UNARY_OP_ABS:
            return v < 0 ? small_int_negate(v) : o;
        default:
            break;
        }
    }
    if (op == NB_UNARY_OP_HASH) {
        if (nb_obj_is_qstr(o)) {
            return nb_obj_new_small_int(qstr_hash(nb_obj_qstr_value(o)));
        }
        if (nb_obj_is_exact_type(o, &nb_type_str) || nb_obj_is_exact_type(o, &nb_type_bytes)) {
            return nb_obj_new_small_int(nb_int_t(nb_obj_str_get_hash(o)));
        }
    }
    const nb_obj_type_t *type = nb_obj_get_type(o);
    nb_unary_op_fun_t unary = nb_type_get_unary_op(type);
    if (unary != nullptr) {
        nb_obj_t result = unary(op, o);
        if (result != NB_OBJ_NULL) {
            return result;
        }
    } else if (op == NB_UNARY_OP_HASH) {
        // Identity hash; the top address bit does not fit the small int and is dropped.
        return nb_obj_new_small_int(nb_int_t(o));
    }
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_const_true;
    case NB_UNARY_OP_INT_MAYBE:
    case NB_UNARY_OP_FLOAT_MAYBE:
    case NB_UNARY_OP_COMPLEX_MAYBE:
        return NB_OBJ_NULL;
    default:
        nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("unsupported type for %q: '%s'"),
                          qstr(nb_unary_op_method_name[op]), nb_obj_get_type_str(o));
    }
}

// ---- Binary: small integers -------------------------------------------------------------------

[[noreturn]] static void raise_negative_shift(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("negative shift count"));
}

// a * b as a small-int word, or null when the product leaves the small range.
static nb_obj_t small_int_mul(nb_int_t a, nb_int_t b) {
    nb_int_t product;
    if (__builtin_mul_overflow(a, b, &product) || !nb_small_int_fits(product)) {
        return NB_OBJ_NULL;
    }
    return nb_obj_new_small_int(product);
}

// a ** b for b >= 0 by repeated squaring; null when an intermediate leaves the small range.
static nb_obj_t small_int_pow(nb_int_t base, nb_int_t exp) {
    nb_int_t ans = 1;
    while (exp > 0) {
        if (exp & 1) {
            nb_obj_t r = small_int_mul(ans, base);
            if (r == NB_OBJ_NULL) {
                return NB_OBJ_NULL;
            }
            ans = nb_obj_small_int_value(r);
        }
        exp >>= 1;
        if (exp == 0) {
            break;
        }
        nb_obj_t sq = small_int_mul(base, base);
        if (sq == NB_OBJ_NULL) {
            return NB_OBJ_NULL;
        }
        base = nb_obj_small_int_value(sq);
    }
    return nb_obj_new_small_int(ans);
}

// op on two small ints; null hands the operation to the int type (big ints, other operators).
static nb_obj_t small_int_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    nb_int_t a = nb_obj_small_int_value(lhs);
    nb_int_t b = nb_obj_small_int_value(rhs);
    if (op >= NB_BINARY_OP_INPLACE_OR && op <= NB_BINARY_OP_INPLACE_POWER) {
        op = nb_binary_op_t(op + (NB_BINARY_OP_OR - NB_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(a < b);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(a > b);
    case NB_BINARY_OP_LESS_EQUAL:
        return nb_obj_new_bool(a <= b);
    case NB_BINARY_OP_MORE_EQUAL:
        return nb_obj_new_bool(a >= b);
    case NB_BINARY_OP_OR:
        return nb_obj_new_small_int(a | b);
    case NB_BINARY_OP_XOR:
        return nb_obj_new_small_int(a ^ b);
    case NB_BINARY_OP_AND:
        return nb_obj_new_small_int(a & b);
    case NB_BINARY_OP_LSHIFT: {
        if (b < 0) {
            raise_negative_shift();
        }
        // The result stays small only when -X <= a < X with X = 2^30 >> b.
        if (b < 31) {
            nb_int_t x = nb_int_t(1) << (30 - b);
            if (a >= -x && a < x) {
                return nb_obj_new_small_int(nb_int_t(nb_uint_t(a) << b));
            }
        }
        return nb_obj_int_binary_op(op, lhs, rhs);
    }
    case NB_BINARY_OP_RSHIFT:
        if (b < 0) {
            raise_negative_shift();
        }
        return nb_obj_new_small_int(a >> (b > 31 ? 31 : b));
    case NB_BINARY_OP_ADD:
        return nb_obj_new_int(a + b);
    case NB_BINARY_OP_SUBTRACT:
        return nb_obj_new_int(a - b);
    case NB_BINARY_OP_MULTIPLY: {
        nb_obj_t r = small_int_mul(a, b);
        return r != NB_OBJ_NULL ? r : nb_obj_int_binary_op(op, lhs, rhs);
    }
    case NB_BINARY_OP_FLOOR_DIVIDE:
    case NB_BINARY_OP_MODULO:
    case NB_BINARY_OP_DIVMOD: {
        if (b == 0) {
            nb_raise_ZeroDivisionError();
        }
        if (op == NB_BINARY_OP_MODULO) {
            return nb_obj_new_small_int(nb_small_int_modulo(a, b));
        }
        // (-2^30) // -1 is 2^30: the quotient may leave the small range.
        nb_obj_t quot = nb_obj_new_int(nb_small_int_floor_divide(a, b));
        if (op == NB_BINARY_OP_FLOOR_DIVIDE) {
            return quot;
        }
        nb_obj_t pair[2] = {quot, nb_obj_new_small_int(nb_small_int_modulo(a, b))};
        return nb_obj_new_tuple(2, pair);
    }
    case NB_BINARY_OP_TRUE_DIVIDE:
        if (b == 0) {
            nb_raise_ZeroDivisionError();
        }
        return nb_obj_new_float(nb_float_t(a) / nb_float_t(b));
    case NB_BINARY_OP_POWER: {
        if (b < 0) {
            return nb_obj_float_binary_op(op, nb_float_t(a), rhs);
        }
        nb_obj_t r = small_int_pow(a, b);
        return r != NB_OBJ_NULL ? r : nb_obj_int_binary_op(op, lhs, rhs);
    }
    default:
        return NB_OBJ_NULL;
    }
}

// ---- Binary: general dispatch -----------------------------------------------------------------

static bool op_is_inplace(nb_binary_op_t op) {
    return op >= NB_BINARY_OP_INPLACE_OR && op <= NB_BINARY_OP_INPLACE_POWER;
}
static bool op_is_plain_arith(nb_binary_op_t op) {
    return op >= NB_BINARY_OP_OR && op <= NB_BINARY_OP_POWER;
}
static bool op_is_reversed(nb_binary_op_t op) {
    return op >= NB_BINARY_OP_REVERSE_OR && op <= NB_BINARY_OP_REVERSE_POWER;
}
static_assert(NB_BINARY_OP_INPLACE_POWER + 13 == NB_BINARY_OP_POWER);
static_assert(NB_BINARY_OP_POWER + 15 == NB_BINARY_OP_REVERSE_POWER);

// The comparison that asks the same with the operands swapped (< and >, <= and >=); any other
// operator is returned as it is.
static nb_binary_op_t mirrored_compare(nb_binary_op_t op) {
    switch (op) {
    case NB_BINARY_OP_LESS:
        return NB_BINARY_OP_MORE;
    case NB_BINARY_OP_MORE:
        return NB_BINARY_OP_LESS;
    case NB_BINARY_OP_LESS_EQUAL:
        return NB_BINARY_OP_MORE_EQUAL;
    case NB_BINARY_OP_MORE_EQUAL:
        return NB_BINARY_OP_LESS_EQUAL;
    default:
        return op;
    }
}

// `value in container` for a container no type answered: iterate and compare.
static nb_obj_t generic_contains(nb_obj_t container, nb_obj_t value) {
    nb_obj_iter_buf_t iter_buf;
    nb_obj_t iter = nb_getiter(container, &iter_buf);
    nb_obj_t item;
    while ((item = nb_iternext(iter)) != NB_OBJ_NULL) {
        if (nb_obj_equal(item, value)) {
            return nb_const_true;
        }
    }
    return nb_const_false;
}

[[noreturn]] static void raise_unsupported(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                      qstr(nb_binary_op_method_name[op]), nb_obj_get_type_qstr(lhs),
                      nb_obj_get_type_qstr(rhs));
}

// An except clause: rhs is an exception type or a tuple of them.
static nb_obj_t exception_match(nb_obj_t lhs, nb_obj_t rhs) {
    if (nb_obj_is_exception_type(rhs)) {
        return nb_obj_new_bool(nb_obj_exception_match(lhs, nb_obj_to_ptr<nb_obj_type_t>(rhs)));
    }
    if (nb_obj_is_exact_type(rhs, &nb_type_tuple)) {
        size_t len;
        nb_obj_t *items;
        nb_obj_tuple_get(rhs, &len, &items);
        for (size_t i = 0; i < len; ++i) {
            if (!nb_obj_is_exception_type(items[i])) {
                raise_unsupported(NB_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
            }
        }
        for (size_t i = 0; i < len; ++i) {
            if (nb_obj_exception_match(lhs, nb_obj_to_ptr<nb_obj_type_t>(items[i]))) {
                return nb_const_true;
            }
        }
        return nb_const_false;
    }
    raise_unsupported(NB_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
}

nb_obj_t nb_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (op == NB_BINARY_OP_EQUAL || op == NB_BINARY_OP_NOT_EQUAL) {
        return nb_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == NB_BINARY_OP_IS) {
        return nb_obj_new_bool(lhs == rhs);
    }
    if (op == NB_BINARY_OP_EXCEPTION_MATCH) {
        return exception_match(lhs, rhs);
    }

    if (nb_obj_is_small_int(lhs)) {
        if (nb_obj_is_small_int(rhs)) {
            nb_obj_t result = small_int_binary_op(op, lhs, rhs);
            if (result != NB_OBJ_NULL) {
                return result;
            }
            // Other operators go to the int engine below.
        } else if (nb_obj_is_float(rhs)) {
            nb_obj_t result =
                nb_obj_float_binary_op(op, nb_float_t(nb_obj_small_int_value(lhs)), rhs);
            if (result == NB_OBJ_NULL) {
                raise_unsupported(op, lhs, rhs);
            }
            return result;
        } else if (nb_obj_is_exact_type(rhs, &nb_type_complex)) {
            nb_obj_t result =
                nb_obj_complex_binary_op(op, nb_float_t(nb_obj_small_int_value(lhs)), 0.0f, rhs);
            if (result == NB_OBJ_NULL) {
                raise_unsupported(op, lhs, rhs);
            }
            return result;
        }
    }

    if (op == NB_BINARY_OP_IN) {
        // The container answers: swap the operands.
        op = NB_BINARY_OP_CONTAINS;
        nb_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }
    bool reflected_compare = false;
    for (;;) {
        // A small-int lhs goes to the int engine itself (it takes small operands as they are).
        nb_binary_op_fun_t binary = nb_obj_is_small_int(lhs)
                                        ? nb_obj_int_binary_op
                                        : nb_type_get_binary_op(nb_obj_get_type(lhs));
        if (binary != nullptr) {
            nb_obj_t result = binary(op, lhs, rhs);
            if (result != NB_OBJ_NULL) {
                return result;
            }
        }
        if (op_is_inplace(op)) {
            op = nb_binary_op_t(op + (NB_BINARY_OP_OR - NB_BINARY_OP_INPLACE_OR));
            continue;
        }
        nb_obj_t t = lhs;
        if (op_is_plain_arith(op)) {
            op = nb_binary_op_t(op + (NB_BINARY_OP_REVERSE_OR - NB_BINARY_OP_OR));
            lhs = rhs;
            rhs = t;
            continue;
        }
        if (op_is_reversed(op)) {
            // Report the operator as written, with the operands in their original order.
            op = nb_binary_op_t(op - (NB_BINARY_OP_REVERSE_OR - NB_BINARY_OP_OR));
            lhs = rhs;
            rhs = t;
            break;
        }
        if (op == NB_BINARY_OP_CONTAINS) {
            return generic_contains(lhs, rhs);
        }
        nb_binary_op_t mirrored = mirrored_compare(op);
        if (mirrored != op) {
            // a < b is also b > a: a class that defines only __lt__ still answers >, and an
            // instance on the right answers for a native left operand. Asked once each way.
            op = mirrored;
            lhs = rhs;
            rhs = t;
            if (!reflected_compare) {
                reflected_compare = true;
                continue;
            }
        }
        break;
    }
    raise_unsupported(op, lhs, rhs);
}
