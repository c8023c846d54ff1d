// The complex type: a pair of single-precision floats on the heap, with the arithmetic that
// float and int left operands share.

#include "py/objcomplex.h"

#include <cmath>

#include "py/formatfloat.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"

// Creates complex numbers and gives them their arithmetic, comparison, printing, hashing and part
// access. An operator with a complex left side is unpacked into two floats and passed to the
// shared routine, which takes bare parts so that other left operands can use it too. That routine
// widens the right operand to a pair, folds in-place operators into plain ones and returns null
// for what it doesn't support. Complex results are new records, since no record is written after
// its creation.
nb_obj_t nb_obj_new_complex(nb_float_t real, nb_float_t imag) {
    nb_obj_complex_t *c = nb_obj_malloc<nb_obj_complex_t>(&nb_type_complex);
    c->real = real;
    c->imag = imag;
    return NB_OBJ_FROM_PTR(c);
}

// The cast is unchecked, so callers must have established the type first; the type's own slots
// rely on being called with a complex object.
void nb_obj_complex_get(nb_obj_t obj, nb_float_t *real, nb_float_t *imag) {
    const nb_obj_complex_t *c = nb_obj_to_ptr<const nb_obj_complex_t>(obj);
    *real = c->real;
    *imag = c->imag;
}

// The test is for the exact type, which is what makes the unchecked read that follows valid.
bool nb_obj_complex_get_maybe(nb_obj_t o, nb_float_t *real, nb_float_t *imag) {
    if (!nb_obj_is_exact_type(o, &nb_type_complex)) {
        return false;
    }
    nb_obj_complex_get(o, real, imag);
    return true;
}

// The parts of a number (bool, int, float, complex); false for anything else, so that a user
// class's reflected operator gets its turn.
static bool number_parts(nb_obj_t o, nb_float_t *real, nb_float_t *imag) {
    // Complex is tried first because it is the one case that fills both parts; the cases below
    // share an imaginary part of zero.
    if (nb_obj_complex_get_maybe(o, real, imag)) {
        return true;
    }
    *imag = 0.0f;
    if (nb_obj_is_float(o)) {
        *real = nb_obj_float_value(o);
        return true;
    }
    // The two bool constants are tested beside the int check so that they also take part in
    // arithmetic as numbers.
    if (nb_obj_is_int(o) || o == nb_const_false || o == nb_const_true) {
        *real = nb_obj_int_as_float(o);
        return true;
    }
    // By now *imag has been zeroed but *real was never written, so a caller must not use either
    // part after false.
    return false;
}

// (a + bj) ** (c + dj).
static nb_obj_t complex_power(nb_float_t a, nb_float_t b, nb_float_t c, nb_float_t d) {
    // The base is turned into polar form: r is its modulus and, further down, theta its angle.
    nb_float_t r = hypotf(a, b);
    // Zero has no logarithm, so it is settled here. With a real exponent, 0 ** 0 gives 1 and 0 **
    // 2 gives 0; a negative or truly complex exponent raises.
    if (r == 0.0f) {
        if (d == 0.0f && c >= 0.0f) {
            return nb_obj_new_complex(c == 0.0f ? 1.0f : 0.0f, b);
        }
        nb_raise_msg(&nb_type_ZeroDivisionError, NB_ERROR_TEXT("0.0 to a complex power"));
    }
    // With ln(base) = ln_r + theta j, multiplying by c + dj gives x + yj, and the result is e**x
    // at angle y. For 1j ** 2: r = 1, ln_r = 0, theta = pi/2, so x = 0, y = pi and the result is
    // about -1, with a tiny imaginary rest from rounding.
    nb_float_t ln_r = logf(r);
    nb_float_t theta = atan2f(b, a);
    nb_float_t x = c * ln_r - d * theta;
    nb_float_t y = d * ln_r + c * theta;
    nb_float_t m = expf(x);
    return nb_obj_new_complex(m * cosf(y), m * sinf(y));
}

nb_obj_t nb_obj_complex_binary_op(nb_binary_op_t op, nb_float_t lhs_real, nb_float_t lhs_imag,
                                  nb_obj_t rhs) {
    nb_float_t a = lhs_real;
    nb_float_t b = lhs_imag;
    nb_float_t c, d;
    // Null rather than an exception tells the caller that this operand pair isn't handled here.
    if (!number_parts(rhs, &c, &d)) {
        return NB_OBJ_NULL;
    }
    // In-place operators are shifted onto the plain ones by a constant distance, which needs both
    // enum ranges to list the operators in the same order. So z += 1 yields a new object and
    // leaves the old one alone.
    if (op >= NB_BINARY_OP_INPLACE_OR && op <= NB_BINARY_OP_INPLACE_POWER) {
        op = nb_binary_op_t(op + (NB_BINARY_OP_OR - NB_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
    case NB_BINARY_OP_EQUAL:
        // Parts are compared exactly, and a NaN in either operand makes the answer false, even for
        // an object compared with itself.
        return nb_obj_new_bool(a == c && b == d);
    case NB_BINARY_OP_ADD:
        return nb_obj_new_complex(a + c, b + d);
    case NB_BINARY_OP_SUBTRACT:
        return nb_obj_new_complex(a - c, b - d);
    case NB_BINARY_OP_MULTIPLY:
        // For (1+2j) * (3+4j) this gives 3 - 8 = -5 and 6 + 4 = 10, so -5+10j.
        return nb_obj_new_complex(a * c - b * d, b * c + a * d);
    case NB_BINARY_OP_FLOOR_DIVIDE:
        nb_raise_TypeError(NB_ERROR_TEXT("can't truncate-divide a complex number"));
    case NB_BINARY_OP_TRUE_DIVIDE: {
        // A real divisor just scales both parts, and this is also where a zero divisor is caught
        // before any division.
        if (d == 0.0f) {
            if (c == 0.0f) {
                nb_raise_msg(&nb_type_ZeroDivisionError, NB_ERROR_TEXT("complex divide by zero"));
            }
            return nb_obj_new_complex(a / c, b / c);
        }
        // Dividing by a pure imaginary dj swaps the parts: (1+2j) / 2j gives 2/2 = 1 and -1/2, so
        // 1-0.5j.
        if (c == 0.0f) {
            return nb_obj_new_complex(b / d, -a / d);
        }
        // The general case multiplies by the conjugate over the squared modulus. For (1+2j) /
        // (3+4j): n = 25, e = 0.12, f = -0.16, giving 0.12 + 0.32 = 0.44 and 0.24 - 0.16 = 0.08.
        nb_float_t n = c * c + d * d;
        nb_float_t e = c / n;
        nb_float_t f = -d / n;
        return nb_obj_new_complex(a * e - b * f, b * e + a * f);
    }
    case NB_BINARY_OP_POWER:
        return complex_power(a, b, c, d);
    default:
        return NB_OBJ_NULL;
    }
}

// ---- The type -------------------------------------------------------------------------------

// The real and imaginary parts of a complex(...) argument pair member.
static void arg_parts(nb_obj_t o, nb_float_t *real, nb_float_t *imag) {
    if (!nb_obj_complex_get_maybe(o, real, imag)) {
        *real = nb_obj_get_float(o);
        *imag = 0.0f;
    }
}

static nb_obj_t complex_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    (void)type;
    // Zero to two positional arguments are accepted, and no keywords.
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 2, false));
    if (n_args == 0) {
        return nb_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        nb_obj_t x = args[0];
        if (nb_obj_is_str(x)) {
            size_t len;
            const char *text = nb_obj_str_get_data(x, &len);
            return nb_parse_num_decimal(text, len, true, true, nullptr);
        }
        if (nb_obj_is_exact_type(x, &nb_type_complex)) {
            // The object can't change, so handing back the same one is as good as a copy.
            return x;
        }
        nb_float_t re, im;
        nb_obj_get_complex(x, &re, &im);
        return nb_obj_new_complex(re, im);
    }
    nb_float_t r_re, r_im, i_re, i_im;
    arg_parts(args[0], &r_re, &r_im);
    arg_parts(args[1], &i_re, &i_im);
    // The second argument is multiplied by j, so its own imaginary part comes back negated in the
    // real part: complex(1+2j, 3+4j) is (1 - 4) + (2 + 3)j = -3+5j.
    return nb_obj_new_complex(r_re - i_im, r_im + i_re);
}

static void complex_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_float_t re, im;
    nb_obj_complex_get(o, &re, &im);
    // A zero real part, negative zero included, is left out along with the parentheses.
    if (re == 0.0f) {
        nb_print_float(print, im, 'g', 0, ' ', 0, 99);
        nb_print_str(print, "j");
        return;
    }
    nb_print_str(print, "(");
    nb_print_float(print, re, 'g', 0, ' ', 0, 99);
    // The forced sign doubles as the operator between the parts, so a positive imaginary part is
    // joined by "+".
    nb_print_float(print, im, 'g', NB_PRINT_FLAG_SHOW_SIGN, ' ', 0, 99);
    nb_print_str(print, "j)");
}

static nb_obj_t complex_unary_op(nb_unary_op_t op, nb_obj_t o) {
    nb_float_t re, im;
    nb_obj_complex_get(o, &re, &im);
    switch (op) {
    case NB_UNARY_OP_BOOL:
        return nb_obj_new_bool(re != 0.0f || im != 0.0f);
    case NB_UNARY_OP_POSITIVE:
        return o;
    case NB_UNARY_OP_NEGATIVE:
        return nb_obj_new_complex(-re, -im);
    case NB_UNARY_OP_HASH:
        // XOR ignores order, so 1+2j and 2+1j share a hash and are told apart by equality.
        return nb_obj_new_small_int(nb_float_hash(re) ^ nb_float_hash(im));
    case NB_UNARY_OP_ABS:
        // The modulus is returned as a float object: abs(3+4j) is 5.0.
        return nb_obj_new_float(hypotf(re, im));
    default:
        return NB_OBJ_NULL;
    }
}

static nb_obj_t complex_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    nb_float_t re, im;
    nb_obj_complex_get(lhs, &re, &im);
    return nb_obj_complex_binary_op(op, re, im, rhs);
}

static void complex_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    if (dest[0] != NB_OBJ_NULL) {
        return; // read-only
    }
    nb_float_t re, im;
    nb_obj_complex_get(self, &re, &im);
    // For other names dest[0] stays null, which leaves the attribute unresolved.
    if (attr == NB_QSTR_real) {
        dest[0] = nb_obj_new_float(re);
    } else if (attr == NB_QSTR_imag) {
        dest[0] = nb_obj_new_float(im);
    }
}

// The flags match the equality above: a NaN part makes a value unequal to itself, and an int or
// float on the right can compare equal to a complex.
NB_DEFINE_TYPE(nb_type_complex, 5, NB_QSTR_complex,
               NB_TYPE_FLAG_EQ_NOT_REFLEXIVE | NB_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
               nb_slot_make_new(complex_make_new), nb_slot_print(complex_print),
               nb_slot_unary_op(complex_unary_op), nb_slot_binary_op(complex_binary_op),
               nb_slot_attr(complex_attr));
