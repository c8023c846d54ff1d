// The float type: construction, printing, unary and binary operations, and the rounding helpers
// of the round built-in.
//
// Single precision throughout, as the object word keeps it; the elementary functions are the
// platform library's float forms (powf, fmodf, floorf).

#include "py/objfloat.h"

#include <cmath>

#include "py/formatfloat.h"
#include "py/mpz.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

// ---- Helpers --------------------------------------------------------------------------------

nb_int_t nb_float_hash(nb_float_t f) {
    return mpz_hash_float(f);
}

nb_float_t uint64_to_float(uint32_t lo, uint32_t hi) {
    return nb_float_t((uint64_t(hi) << 32) | lo); // one rounding
}

// True for a float with the sign bit set (also -0.0).
static bool sign_bit(nb_float_t f) {
    return std::signbit(f);
}

// A zero with the sign of s.
static nb_float_t signed_zero(nb_float_t s) {
    return sign_bit(s) ? -0.0f : 0.0f;
}

void nb_obj_float_divmod(nb_float_t *x, nb_float_t *y) {
    nb_float_t a = *x;
    nb_float_t b = *y;
    nb_float_t mod = fmodf(a, b);
    nb_float_t div = (a - mod) / b;
    if (mod == 0.0f) {
        mod = signed_zero(b);
    } else if ((mod < 0.0f) != (b < 0.0f)) {
        mod += b;
        div -= 1.0f;
    }
    nb_float_t quo;
    if (div != 0.0f) {
        quo = floorf(div);
        if (div - quo > 0.5f) {
            quo += 1.0f; // the division came out just below an integer
        }
    } else {
        quo = signed_zero(a / b);
    }
    *x = quo;
    *y = mod;
}

nb_obj_t nb_obj_float_power(nb_float_t x, nb_float_t y) {
    if (x == 0.0f && y < 0.0f && !std::isinf(y)) {
        nb_raise_ZeroDivisionError();
    }
    if (x < 0.0f && y == y && floorf(y) != y) {
        return nb_obj_complex_binary_op(NB_BINARY_OP_POWER, x, 0.0f, nb_obj_new_float(y));
    }
    return nb_obj_new_float(powf(x, y));
}

// Half to even: y rounded to an integral float.
static nb_float_t round_half_even(nb_float_t y) {
    nb_float_t f = floorf(y);
    nb_float_t diff = y - f;
    if (diff > 0.5f) {
        return f + 1.0f;
    }
    if (diff == 0.5f && fmodf(f, 2.0f) != 0.0f) {
        return f + 1.0f;
    }
    return f;
}

nb_float_t nb_float_round(nb_float_t x, nb_int_t ndigits) {
    if (ndigits == 0) {
        return round_half_even(x);
    }
    if (!std::isfinite(x) || x == 0.0f) {
        return x;
    }
    // Powers of ten beyond +-60 are 0 or inf in single precision; clamping keeps the exponent in
    // the scaler's range without changing the result.
    int e = ndigits > 60 ? 60 : ndigits < -60 ? 60 : int(ndigits < 0 ? -ndigits : ndigits);
    nb_float_t p = nb_decimal_exp(1.0f, e);
    if (std::isinf(p)) {
        return ndigits > 0 ? x : signed_zero(x);
    }
    if (ndigits > 0) {
        nb_float_t y = x * p;
        if (!std::isfinite(y)) {
            return x; // already more precise than the digits asked for
        }
        nb_float_t r = round_half_even(y) / p;
        return r == 0.0f ? signed_zero(x) : r;
    }
    // Dividing by 10^k is exact for small k where multiplying by 10^-k is not.
    nb_float_t y = x / p;
    nb_float_t r = round_half_even(y) * p;
    return r == 0.0f ? signed_zero(x) : r;
}

nb_obj_t nb_float_round_to_int(nb_float_t x) {
    if (!std::isfinite(x)) {
        return nb_obj_new_int_from_float(x); // raises
    }
    return nb_obj_new_int_from_float(round_half_even(x));
}

// ---- The type -------------------------------------------------------------------------------

static nb_obj_t float_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                               const nb_obj_t *args) {
    (void)type;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 1, false));
    if (n_args == 0) {
        return nb_const_float_zero;
    }
    nb_obj_t x = args[0];
    nb_buffer_info_t info;
    if (nb_get_buffer(x, &info, NB_BUFFER_READ)) {
        return nb_parse_num_decimal(static_cast<const char *>(info.buf), info.len, false, false,
                                    nullptr);
    }
    if (nb_obj_is_float(x)) {
        return x;
    }
    return nb_obj_new_float(nb_obj_get_float(x));
}

static void float_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    char buf[NB_FLOAT_BUF_SIZE];
    int n = nb_format_float_repr(nb_obj_float_value(o), buf);
    print->print_strn(print->data, buf, size_t(n));
}

static nb_obj_t float_unary_op(nb_unary_op_t op, nb_obj_t o) {
    nb_float_t f = nb_obj_float_value(o);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(f != 0.0f);
    case NB_UNARY_OP_POSITIVE:
    case NB_UNARY_OP_FLOAT_MAYBE:
        return o;
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_float(-f);
    case NB_UNARY_OP_ABS:
        return sign_bit(f) ? nb_obj_new_float(-f) : o;
    case NB_UNARY_OP_HASH:
        return nb_obj_new_small_int(nb_float_hash(f));
    default:
        return NB_OBJ_NULL;
    }
}

// The value of a real number rhs (bool, int or float); false for anything else, so that a
// user class's reflected operator gets its turn.
static bool real_value(nb_obj_t rhs, nb_float_t *out) {
    if (nb_obj_is_float(rhs)) {
        *out = nb_obj_float_value(rhs);
        return true;
    }
    if (nb_obj_is_int(rhs) || rhs == nb_const_false || rhs == nb_const_true) {
        *out = nb_obj_int_as_float(rhs);
        return true;
    }
    return false;
}

nb_obj_t nb_obj_float_binary_op(nb_binary_op_t op, nb_float_t lhs, nb_obj_t rhs) {
    if (nb_obj_is_exact_type(rhs, &nb_type_complex)) {
        return nb_obj_complex_binary_op(op, lhs, 0.0f, rhs);
    }
    nb_float_t a = lhs;
    nb_float_t b;
    if (!real_value(rhs, &b)) {
        return NB_OBJ_NULL;
    }
    if (op >= NB_BINARY_OP_INPLACE_OR && op <= NB_BINARY_OP_INPLACE_POWER) {
        op = nb_binary_op_t(op + (NB_BINARY_OP_OR - NB_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
    case NB_BINARY_OP_LESS:
        return nb_obj_new_bool(a < b);
    case NB_BINARY_OP_MORE:
        return nb_obj_new_bool(a > b);
    case NB_BINARY_OP_EQUAL:
        return nb_obj_new_bool(a == b);
    case NB_BINARY_OP_LESS_EQUAL:
        return nb_obj_new_bool(a <= b);
    case NB_BINARY_OP_MORE_EQUAL:
        return nb_obj_new_bool(a >= b);
    case NB_BINARY_OP_ADD:
        return nb_obj_new_float(a + b);
    case NB_BINARY_OP_SUBTRACT:
        return nb_obj_new_float(a - b);
    case NB_BINARY_OP_MULTIPLY:
        return nb_obj_new_float(a * b);
    case NB_BINARY_OP_TRUE_DIVIDE:
        if (b == 0.0f) {
            nb_raise_ZeroDivisionError();
        }
        return nb_obj_new_float(a / b);
    case NB_BINARY_OP_FLOOR_DIVIDE:
        if (b == 0.0f) {
            nb_raise_ZeroDivisionError();
        }
        nb_obj_float_divmod(&a, &b);
        return nb_obj_new_float(a);
    case NB_BINARY_OP_MODULO: {
        if (b == 0.0f) {
            nb_raise_ZeroDivisionError();
        }
        nb_float_t m = fmodf(a, b);
        if (m == 0.0f) {
            m = signed_zero(b);
        } else if ((m < 0.0f) != (b < 0.0f)) {
            m += b;
        }
        return nb_obj_new_float(m);
    }
    case NB_BINARY_OP_POWER:
        return nb_obj_float_power(a, b);
    case NB_BINARY_OP_DIVMOD: {
        if (b == 0.0f) {
            nb_raise_ZeroDivisionError();
        }
        nb_obj_float_divmod(&a, &b);
        nb_obj_t items[2] = {nb_obj_new_float(a), nb_obj_new_float(b)};
        return nb_obj_new_tuple(2, items);
    }
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t float_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    return nb_obj_float_binary_op(op, nb_obj_float_value(lhs), rhs);
}

NB_DEFINE_TYPE(nb_type_float, 4, NB_QSTR_float,
               NB_TYPE_FLAG_PRINT_JSON | NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                   NB_TYPE_FLAG_EQ_NOT_REFLEXIVE,
               nb_slot_make_new(float_make_new), nb_slot_print(float_print),
               nb_slot_unary_op(float_unary_op), nb_slot_binary_op(float_binary_op));
