// The math module: each argument converted to a float, the single-precision function of the
// platform library applied, the result boxed (or, for the rounding functions, an integer).
// Only sqrt and log check their domain; the others pass NaN and infinities through.

#include "shared-bindings/math/math.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Provides Python's math functions as thin wrappers that unbox the arguments to floats, compute,
// and box the result. Four macros produce the plain ones, differing in argument count and kind of
// result; each use defines both the function and the function object that the globals table names.
// Functions with a domain check, an optional argument, a limited exponent or a pair of results are
// written out by hand. No state is shared between calls. The assertion guards copysign and fabs,
// which work on the 32 raw bits of a float.
static_assert(sizeof(nb_float_t) == sizeof(uint32_t), "the sign-bit helpers assume binary32");

// Being noreturn, it lets sqrt and log carry on after the check without a return of their own.
[[noreturn]] static void math_error(void) {
    nb_raise_ValueError(NB_ERROR_TEXT("math domain error"));
}

static nb_obj_t math_float(nb_float_t f) {
    return nb_obj_new_float(f);
}

// One-argument functions that map a float to a float without a domain check.
#define MATH_FUN_1(NAME, EXPR)                                                                     \
    static nb_obj_t math_##NAME(nb_obj_t x_in) {                                                   \
        nb_float_t x = nb_obj_get_float(x_in);                                                     \
        return math_float(EXPR);                                                                   \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_1(math_##NAME##_obj, math_##NAME)

// EXPR is pasted into the body, so it must be written in terms of the locals x and y. x is
// converted first, so when both arguments are bad the error concerns x.
#define MATH_FUN_2(NAME, EXPR)                                                                     \
    static nb_obj_t math_##NAME(nb_obj_t x_in, nb_obj_t y_in) {                                    \
        nb_float_t x = nb_obj_get_float(x_in);                                                     \
        nb_float_t y = nb_obj_get_float(y_in);                                                     \
        return math_float(EXPR);                                                                   \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_2(math_##NAME##_obj, math_##NAME)

// The rounding functions give integers (heap integers for large values); infinities raise
// OverflowError and NaN ValueError through the integer conversion.
#define MATH_FUN_1_TO_INT(NAME, EXPR)                                                              \
    static nb_obj_t math_##NAME(nb_obj_t x_in) {                                                   \
        nb_float_t x = nb_obj_get_float(x_in);                                                     \
        return nb_obj_new_int_from_float(EXPR);                                                    \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_1(math_##NAME##_obj, math_##NAME)

// For the classification tests, where EXPR is a truth value and the result becomes True or False.
#define MATH_FUN_1_TO_BOOL(NAME, EXPR)                                                             \
    static nb_obj_t math_##NAME(nb_obj_t x_in) {                                                   \
        nb_float_t x = nb_obj_get_float(x_in);                                                     \
        return nb_obj_new_bool(EXPR);                                                              \
    }                                                                                              \
    static NB_DEFINE_CONST_FUN_OBJ_1(math_##NAME##_obj, math_##NAME)

// bit_cast copies the representation without breaking the aliasing rules: 1.0 gives 0x3F800000.
static uint32_t math_bits(nb_float_t f) {
    return std::bit_cast<uint32_t>(f);
}

// With no domain check, a negative base with a fractional exponent, such as pow(-8.0, 0.5), gives
// NaN and no exception.
MATH_FUN_2(pow, powf(x, y));
// A result too large for a float becomes infinity: exp(100.0) gives inf.
MATH_FUN_1(exp, expf(x));
MATH_FUN_1(cos, cosf(x));
MATH_FUN_1(sin, sinf(x));
MATH_FUN_1(tan, tanf(x));
// Arguments outside -1 to 1 give NaN, here and in asin.
MATH_FUN_1(acos, acosf(x));
MATH_FUN_1(asin, asinf(x));
MATH_FUN_1(atan, atanf(x));
// The macro's x is the first Python argument, which atan2f takes as the vertical coordinate:
// atan2(1.0, -1.0) is about 2.356, three quarters of pi.
MATH_FUN_2(atan2, atan2f(x, y));
// The three differ in direction: for -1.5, ceil gives -1, floor -2 and trunc -1; for 1.5 they give
// 2, 1 and 1.
MATH_FUN_1_TO_INT(ceil, ceilf(x));
MATH_FUN_1_TO_INT(floor, floorf(x));
MATH_FUN_1_TO_INT(trunc, truncf(x));
// Bit operations, so zeros and NaN keep or take the sign exactly.
MATH_FUN_2(copysign,
           std::bit_cast<nb_float_t>((math_bits(x) & 0x7FFFFFFFu) | (math_bits(y) & 0x80000000u)));
// Clears only the sign bit: -2.0 is 0xC0000000 and becomes 0x40000000, which is 2.0.
MATH_FUN_1(fabs, std::bit_cast<nb_float_t>(math_bits(x) & 0x7FFFFFFFu));
MATH_FUN_2(fmod, fmodf(x, y));
MATH_FUN_1_TO_BOOL(isfinite, std::isfinite(x));
MATH_FUN_1_TO_BOOL(isinf, std::isinf(x));
MATH_FUN_1_TO_BOOL(isnan, std::isnan(x));
// The factor is 180 / pi rounded to single precision, and the one for radians is pi / 180.
MATH_FUN_1(degrees, x * 57.295776f);
MATH_FUN_1(radians, x * 0.017453292f);

// NaN compares false with 0, so it passes the check and comes back as NaN.
static nb_obj_t math_sqrt(nb_obj_t x_in) {
    nb_float_t x = nb_obj_get_float(x_in);
    if (x < 0.0f) { // -0.0 is not below zero and gives -0.0
        math_error();
    }
    return math_float(sqrtf(x));
}
static NB_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

static nb_obj_t math_log(size_t n_args, const nb_obj_t *args) {
    nb_float_t x = nb_obj_get_float(args[0]);
    // Zero of either sign is refused along with negatives, since its logarithm would be minus
    // infinity; NaN passes.
    if (x <= 0.0f) {
        math_error();
    }
    nb_float_t l = logf(x);
    if (n_args == 2) {
        nb_float_t base = nb_obj_get_float(args[1]);
        // A base of 1 has logarithm 0 and would make the division below divide by zero. Bases
        // between 0 and 1 are allowed: log(8.0, 0.5) is about -3.
        if (base <= 0.0f || base == 1.0f) {
            math_error();
        }
        // Change of base: log(8.0, 2.0) is about 2.079 / 0.693, so 3.
        l /= logf(base);
    }
    return math_float(l);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

// Splits x into m * 2**e with the magnitude of m from 0.5 up to but not including 1: 8.0 gives
// (0.5, 4). Zero gives (0.0, 0).
static nb_obj_t math_frexp(nb_obj_t x_in) {
    int e = 0;
    nb_float_t m = frexpf(nb_obj_get_float(x_in), &e);
    nb_obj_t items[2] = {math_float(m), nb_obj_new_small_int(e)};
    return nb_obj_new_tuple(2, items);
}
static NB_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

// The exponent is a float truncated toward zero. Beyond +-300 every finite non-zero x already
// overflows or underflows, so the exponent is clamped before it is converted: a huge or infinite
// exponent never reaches an undefined float-to-int conversion. A NaN exponent gives NaN.
static nb_obj_t math_ldexp(nb_obj_t x_in, nb_obj_t exp_in) {
    nb_float_t x = nb_obj_get_float(x_in);
    nb_float_t e = nb_obj_get_float(exp_in);
    // Must come before the clamp: NaN fails both comparisons there and would reach the int
    // conversion.
    if (std::isnan(e)) {
        return math_float(e);
    }
    // An exponent of 2.9 becomes 2, -2.9 becomes -2 and 1e10 becomes 300. The limit is wide enough
    // because even the smallest float, 2**-149, times 2**300 exceeds the largest, which lies just
    // under 2**128.
    int n = e >= 300.0f ? 300 : e <= -300.0f ? -300 : int(e);
    return math_float(scalbnf(x, n));
}
static NB_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

// The fraction comes first in the tuple, and both parts keep the sign of x: -2.75 gives (-0.75,
// -2.0).
static nb_obj_t math_modf(nb_obj_t x_in) {
    nb_float_t ipart = 0.0f;
    nb_float_t fpart = modff(nb_obj_get_float(x_in), &ipart);
    nb_obj_t items[2] = {math_float(fpart), math_float(ipart)};
    return nb_obj_new_tuple(2, items);
}
static NB_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

// A function is visible from Python only through its row here. The object names come from the
// macros' token pasting, so NAME pow yields math_pow_obj.
static const nb_rom_map_elem_t math_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_math)},
    {NB_ROM_QSTR(NB_QSTR_e), nb_obj_new_float(2.7182818f)},
    {NB_ROM_QSTR(NB_QSTR_pi), nb_obj_new_float(3.1415927f)},
    {NB_ROM_QSTR(NB_QSTR_sqrt), NB_ROM_PTR(&math_sqrt_obj)},
    {NB_ROM_QSTR(NB_QSTR_pow), NB_ROM_PTR(&math_pow_obj)},
    {NB_ROM_QSTR(NB_QSTR_exp), NB_ROM_PTR(&math_exp_obj)},
    {NB_ROM_QSTR(NB_QSTR_log), NB_ROM_PTR(&math_log_obj)},
    {NB_ROM_QSTR(NB_QSTR_cos), NB_ROM_PTR(&math_cos_obj)},
    {NB_ROM_QSTR(NB_QSTR_sin), NB_ROM_PTR(&math_sin_obj)},
    {NB_ROM_QSTR(NB_QSTR_tan), NB_ROM_PTR(&math_tan_obj)},
    {NB_ROM_QSTR(NB_QSTR_acos), NB_ROM_PTR(&math_acos_obj)},
    {NB_ROM_QSTR(NB_QSTR_asin), NB_ROM_PTR(&math_asin_obj)},
    {NB_ROM_QSTR(NB_QSTR_atan), NB_ROM_PTR(&math_atan_obj)},
    {NB_ROM_QSTR(NB_QSTR_atan2), NB_ROM_PTR(&math_atan2_obj)},
    {NB_ROM_QSTR(NB_QSTR_ceil), NB_ROM_PTR(&math_ceil_obj)},
    {NB_ROM_QSTR(NB_QSTR_floor), NB_ROM_PTR(&math_floor_obj)},
    {NB_ROM_QSTR(NB_QSTR_trunc), NB_ROM_PTR(&math_trunc_obj)},
    {NB_ROM_QSTR(NB_QSTR_copysign), NB_ROM_PTR(&math_copysign_obj)},
    {NB_ROM_QSTR(NB_QSTR_fabs), NB_ROM_PTR(&math_fabs_obj)},
    {NB_ROM_QSTR(NB_QSTR_fmod), NB_ROM_PTR(&math_fmod_obj)},
    {NB_ROM_QSTR(NB_QSTR_frexp), NB_ROM_PTR(&math_frexp_obj)},
    {NB_ROM_QSTR(NB_QSTR_ldexp), NB_ROM_PTR(&math_ldexp_obj)},
    {NB_ROM_QSTR(NB_QSTR_modf), NB_ROM_PTR(&math_modf_obj)},
    {NB_ROM_QSTR(NB_QSTR_isfinite), NB_ROM_PTR(&math_isfinite_obj)},
    {NB_ROM_QSTR(NB_QSTR_isinf), NB_ROM_PTR(&math_isinf_obj)},
    {NB_ROM_QSTR(NB_QSTR_isnan), NB_ROM_PTR(&math_isnan_obj)},
    {NB_ROM_QSTR(NB_QSTR_degrees), NB_ROM_PTR(&math_degrees_obj)},
    {NB_ROM_QSTR(NB_QSTR_radians), NB_ROM_PTR(&math_radians_obj)},
};
static NB_DEFINE_CONST_DICT(math_globals, math_globals_table);

const nb_obj_module_t nb_module_math = {{&nb_type_module},
                                        const_cast<nb_obj_dict_t *>(&math_globals)};
NB_REGISTER_MODULE(NB_QSTR_math, nb_module_math);
