// The complex type: construction, printing, arithmetic and its errors, attributes and hashing.

#include "num_support.h"

#include <cmath>

#include "py/objcomplex.h"
#include "py/runtime.h"

namespace {

// Checks complex numbers by building operands, passing them through the fixture's generic
// operators, constructor and attribute access, and comparing the repr text or the raised message.
// Tables hold the regular cases; identity, hashing and errors have lines of their own. Values are
// single precision, so the expected text includes single-precision rounding.
class ComplexTest : public NumTest {};

nb_obj_t C(float re, float im) {
    return nb_obj_new_complex(re, im);
}

// A zero real part is left out whatever its sign, so -0.0 with -1.5 prints as -1.5j. A zero
// imaginary part stays, as in (-1+0j), because the j marks the type.
TEST_F(ComplexTest, Printing) {
    struct {
        float re, im;
        const char *want;
    } cases[] = {
        {0.0f, 2.0f, "2j"},
        {-0.0f, -1.5f, "-1.5j"},
        {1.0f, 2.0f, "(1+2j)"},
        {1.0f, -0.5f, "(1-0.5j)"},
        {1.0f, INFINITY, "(1+infj)"},
        {-1.0f, 0.0f, "(-1+0j)"},
        {1e16f, 1e-5f, "(1e+16+1e-05j)"},
        {0.0f, NAN, "nanj"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(C(c.re, c.im)), c.want);
    }
}

// Two arguments combine as the first plus j times the second, even when the second is complex: 1
// and 2j give 1 + 2j*j = -1.
TEST_F(ComplexTest, Constructor) {
    struct {
        std::initializer_list<nb_obj_t> args;
        const char *want;
    } cases[] = {
        {{}, "0j"},
        {{S("1+2j")}, "(1+2j)"},
        {{S(" 2j ")}, "2j"},
        {{S("3")}, "(3+0j)"},
        {{S("-1.5j")}, "-1.5j"},
        {{I(1), C(0.0f, 2.0f)}, "(-1+0j)"},
        {{C(1.0f, 1.0f), C(0.0f, 1.0f)}, "1j"},
        {{F(2.5f), I(-1)}, "(2.5-1j)"},
        {{nb_const_true}, "(1+0j)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(make(&nb_type_complex, c.args)), c.want);
    }
    nb_obj_t z = C(1.0f, 2.0f);
    EXPECT_EQ(make(&nb_type_complex, {z}), z); // immutable: the argument itself
    EXPECT_EQ(raised([] { make(&nb_type_complex, {B("1")}); }),
              "TypeError: can't convert bytes to complex");
    // Text is parsed when it is the sole argument; with a second argument it is refused as a
    // non-number.
    EXPECT_EQ(raised([] {
                  make(&nb_type_complex, {S("1"), S("2")});
              }),
              "TypeError: can't convert str to float");
    EXPECT_EQ(raised([] { make(&nb_type_complex, {S("1+")}); }),
              "ValueError: invalid syntax for number");
}

// The small imaginary part of j squared is the sine of pi rounded to single precision, as a power
// taken through polar form gives. The quotient (1+2j)/2j is (4-2j)/4 = 1-0.5j.
TEST_F(ComplexTest, Arithmetic) {
    struct {
        nb_obj_t a;
        const char *op;
        nb_obj_t b;
        const char *want;
    } cases[] = {
        {C(1, 2), "+", C(3, 4), "(4+6j)"},
        {C(1, 2), "-", I(1), "2j"},
        {C(1, 2), "*", C(3, 4), "(-5+10j)"},
        {C(1, 2), "/", C(0, 2), "(1-0.5j)"},
        {C(1, 2), "/", I(2), "(0.5+1j)"},
        {C(0, 1), "**", I(0), "(1+0j)"},
        {C(0, 1), "**", I(2), "(-1-8.742276e-08j)"},
        {C(0, 0), "**", I(0), "(1+0j)"},
        {C(0, 0), "**", I(2), "0j"},
        {I(2), "*", C(0, 1), "2j"},
        {F(0.5f), "+", C(0, 1), "(0.5+1j)"},
        {C(1, 0), "==", I(1), "True"},
        {C(1, 1), "==", F(1.0f), "False"},
        {C(1, 2), "+=", C(1, 1), "(2+3j)"},
        {C(3, 4), "/", C(3, 4), "(1+0j)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(op(c.a, c.op, c.b)), c.want) << c.op;
    }
    EXPECT_EQ(repr(unary("abs", C(3, 4))), "5.0");
    EXPECT_EQ(repr(unary("-", C(1, -2))), "(-1+2j)");
    EXPECT_EQ(unary("bool", C(0, 0)), nb_const_false);
    // 2+0j equals 2, so both must hash alike to find the same dict entry.
    EXPECT_EQ(unary("hash", C(2, 0)), unary("hash", I(2)));
    EXPECT_EQ(repr(nb_load_attr(C(1.5f, -2), NB_QSTR_real)), "1.5");
    EXPECT_EQ(repr(nb_load_attr(C(1.5f, -2), NB_QSTR_imag)), "-2.0");
}

// A zero base is refused for a complex exponent, whereas the table above accepts exponents 0 and
// 2.
TEST_F(ComplexTest, Errors) {
    EXPECT_EQ(raised([] { op(C(0, 0), "**", C(0, 1)); }),
              "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(raised([] { op(C(0, 1), "//", I(1)); }),
              "TypeError: can't truncate-divide a complex number");
    EXPECT_EQ(raised([] { op(C(1, 1), "/", C(0, 0)); }),
              "ZeroDivisionError: complex divide by zero");
    // An int on the left still has to report the complex type's own message.
    EXPECT_EQ(raised([] { op(I(1), "/", C(0, 0)); }), "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(raised([] { op(C(1, 1), "<", C(0, 0)); }),
              "TypeError: unsupported types for __lt__: 'complex', 'complex'");
    EXPECT_EQ(raised([] { nb_store_attr(C(1, 1), NB_QSTR_real, I(0)); }),
              "AttributeError: can't set attribute 'real'");
}

} // namespace
