// The float type: repr of float objects, formatting of float objects, arithmetic with Python's
// floor rules, hashing, the constructor and the rounding helpers of round().

#include "num_support.h"

#include <cmath>

#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"

namespace {

// Checks float objects from packing to text and back, then their operators, and finally the C
// helpers that work on raw floats. A float object holds fewer bits than a C float, so a value
// passed through F may come back slightly changed and the expected texts allow for that. Comparing
// two objects directly compares their packed words, which tells 0.0 from -0.0; comparisons of
// Python values go through nb_obj_equal or the operators.
class FloatTest : public NumTest {};

// Exponent form starts at 1e16 and at 1e-05. The smallest subnormal, 0x1p-149, has just its lowest
// bit set; packing drops that bit and leaves 0.0. The floats 123456768, 123456776, 123456784 and
// 123456792 share one packed word, so the short text 123456780.0 is enough to get back to it.
TEST_F(FloatTest, ReprIsTheShortestTextThatReadsBack) {
    struct {
        float f;
        const char *want;
    } cases[] = {
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {1e15f, "1000000000000000.0"},
        {1e16f, "1e+16"},
        {1e-5f, "1e-05"},
        {0.0001f, "0.0001"},
        {-0.0f, "-0.0"},
        {1.0f / 3.0f, "0.3333333"},
        {3.4028235e38f, "3.402823e+38"},
        {1e-38f, "1e-38"},
        {0x1p-149f, "0.0"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
        {-NAN, "nan"},
        // The object keeps 30 bits: 123456789 is the float 123456768.
        {123456789.0f, "123456780.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(F(c.f)), c.want) << c.f;
        EXPECT_EQ(str(F(c.f)), c.want) << c.f;
    }
    // A NaN computed from negative values prints without a sign too.
    EXPECT_EQ(repr(op(F(-INFINITY), "+", F(INFINITY))), "nan");
}

TEST_F(FloatTest, EveryReprReadsBackToTheSameObject) {
    // A spread of magnitudes and mantissas; the text must give the same packed word back.
    for (int e = -44; e <= 38; e += 3) {
        // The exponent steps from -44 to 37, so the products run from subnormals up to about 1e38
        // and stay finite.
        for (float m : {1.0f, 1.2345678f, 3.3333333f, 7.7777777f, 9.9999999f}) {
            nb_obj_t f = F(m * powf(10.0f, float(e)));
            std::string text = repr(f);
            nb_obj_t back = make(&nb_type_float, {S(text)});
            // This compares packed words, so a text that reads back as a close neighbour fails.
            EXPECT_EQ(back, f) << text;
        }
    }
}

TEST_F(FloatTest, PercentFormattingOfFloatObjects) {
    struct {
        const char *fmt;
        float v;
        const char *want;
    } cases[] = {
        {"%.2f", 123.456f, "123.46"},
        {"%.1f", 9.96f, "10.0"},
        {"%.6f", 0.000123f, "0.000123"},
        {"%.3f", 0.0004f, "0.000"},
        {"%e", 0.0f, "0.000000e+00"},
        {"%.3e", 12345.678f, "1.235e+04"},
        {"%g", 123456789.0f, "1.23457e+08"},
        {"%g", 100000.0f, "100000"},
        {"%g", 1000000.0f, "1e+06"},
        {"%g", 0.00001234f, "1.234e-05"},
        {"%f", 1e30f, "1e+30"},
        {"%.0f", 0.5f, "0"},
        {"%.0f", 1.5f, "2"},
        {"%.0f", 2.5f, "3"},
        {"%+.3g", INFINITY, "+inf"},
        {"%G", NAN, "NAN"},
        {"%08.3f", -3.14159f, "-003.142"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(str(nb_obj_str_percent(S(c.fmt), F(c.v))), c.want) << c.fmt << " " << c.v;
    }
    // The precision is cut to what the output can hold: of 40 requested decimals 29 appear, the 5
    // and 28 zeros.
    EXPECT_EQ(str(nb_obj_str_percent(S("%.40f"), F(1.5f))), "1.5" + std::string(28, '0'));
}

// The result is kept as text because it may be a float, a bool or a divmod tuple. The unnamed
// namespace keeps this type apart from the BinCase of the int tests, which has other fields.
struct BinCase {
    float a;
    const char *op;
    float b;
    const char *want;
};

// The quotient is floored and the remainder takes the divisor's sign: -7 // 2 is -4, and -7 - (-4
// * 2) leaves 1. A zero remainder follows the divisor too, hence -0.0 for 0 % -1. The root of 2
// prints as 1.4142132 because packing loses the lowest bits of 1.4142135.
TEST_F(FloatTest, ArithmeticFollowsPythonRules) {
    const BinCase cases[] = {
        {-7.0f, "//", 2.0f, "-4.0"},     {-7.0f, "%", 2.0f, "1.0"},
        {7.0f, "%", -2.0f, "-1.0"},      {0.0f, "%", -1.0f, "-0.0"},
        {7.0f, "//", -2.0f, "-4.0"},     {-7.0f, "divmod", 2.0f, "(-4.0, 1.0)"},
        {0.5f, "//", -INFINITY, "-1.0"}, {5.0f, "%", -INFINITY, "-inf"},
        {1.0f, "/", 3.0f, "0.3333333"},  {0.0f, "**", -INFINITY, "inf"},
        {2.0f, "**", 0.5f, "1.4142132"}, {1.5f, "+=", 2.0f, "3.5"},
        {1.0f, "<", NAN, "False"},       {1.0f, ">=", NAN, "False"},
        {NAN, "==", NAN, "False"},       {2.0f, "**", -1.0f, "0.5"},
        {0.1f, "*", 3.0f, "0.3"},
    };
    for (const BinCase &c : cases) {
        EXPECT_EQ(repr(op(F(c.a), c.op, F(c.b))), c.want) << c.a << " " << c.op << " " << c.b;
    }
    // A negative base to a fractional power is complex.
    EXPECT_EQ(repr(op(F(-8.0f), "**", F(0.5f))).substr(0, 1), "(");
    EXPECT_TRUE(nb_obj_is_exact_type(op(F(-8.0f), "**", F(1.0f / 3.0f)), &nb_type_complex));
    // Mixed with ints on either side.
    EXPECT_EQ(repr(op(I(1), "/", F(4.0f))), "0.25");
    // The heap int is converted to single precision first, and there the added 0.5 is far below
    // the last digit.
    EXPECT_EQ(repr(op(F(0.5f), "+", Z("1180591620717411303424"))), "1.180592e+21");
    EXPECT_EQ(repr(op(F(3.0f), "%", nb_const_true)), "0.0");
}

// Both zeros are tried because they are different packed words, yet each must count as a zero
// divisor.
TEST_F(FloatTest, DivisionByZeroRaises) {
    for (const char *o : {"/", "//", "%", "divmod"}) {
        EXPECT_EQ(raised([&] { op(F(1.0f), o, F(0.0f)); }), "ZeroDivisionError: division by zero")
            << o;
        EXPECT_EQ(raised([&] { op(F(1.0f), o, F(-0.0f)); }), "ZeroDivisionError: division by zero")
            << o;
    }
    // A finite negative exponent on zero raises, while the table above expects inf for an exponent
    // of minus infinity.
    EXPECT_EQ(raised([] { op(F(0.0f), "**", F(-1.0f)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([] { op(F(1.0f), "&", F(1.0f)); }),
              "TypeError: unsupported types for __and__: 'float', 'float'");
}

// The hash is that of the value cut toward zero, so 3.7 and -3.7 hash as 3 and -3. Integral floats
// thereby hash like the ints they equal.
TEST_F(FloatTest, HashAndEquality) {
    EXPECT_EQ(unary("hash", F(3.7f)), I(3));
    EXPECT_EQ(unary("hash", F(-3.7f)), I(-3));
    EXPECT_EQ(unary("hash", F(2.0f)), unary("hash", I(2)));
    EXPECT_EQ(unary("hash", F(-1073741824.0f)), unary("hash", I(NB_SMALL_INT_MIN)));
    nb_obj_t nan = F(NAN);
    EXPECT_FALSE(nb_obj_equal(nan, nan)); // no identity shortcut for floats
    EXPECT_TRUE(nb_obj_equal(F(1.0f), I(1)));
    EXPECT_TRUE(nb_obj_equal(I(1), F(1.0f)));
    EXPECT_FALSE(nb_obj_equal(F(1.0f), S("1.0")));
    // Word comparison matters here: as numbers 0.0 and -0.0 are equal, so a lost or kept sign
    // would go unnoticed.
    EXPECT_EQ(unary("abs", F(-0.0f)), F(0.0f));
    EXPECT_EQ(unary("-", F(0.0f)), F(-0.0f));
    EXPECT_EQ(unary("bool", F(NAN)), nb_const_true);
}

// Text may come as str, bytes or bytearray, with surrounding spaces and digit-group underscores. A
// value below the float range, such as 1e-128, becomes 0.0 and raises nothing.
TEST_F(FloatTest, Constructor) {
    EXPECT_EQ(make(&nb_type_float, {}), nb_const_float_zero);
    struct {
        nb_obj_t arg;
        const char *want;
    } cases[] = {
        {B(" 12 "), "12.0"},    {S("1_000.5"), "1000.5"},
        {S("infinity"), "inf"}, {S("-Inf"), "-inf"},
        {S("nan"), "nan"},      {I(3), "3.0"},
        {nb_const_true, "1.0"}, {Z("1180591620717411303424"), "1.180592e+21"},
        {BA("2.5"), "2.5"},     {S("1e-128"), "0.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(make(&nb_type_float, {c.arg})), c.want);
    }
    EXPECT_EQ(raised([] { make(&nb_type_float, {S("1.2.3")}); }),
              "ValueError: invalid syntax for number");
    EXPECT_EQ(raised([] { make(&nb_type_float, {nb_const_none}); }),
              "TypeError: can't convert NoneType to float");
}

// Halves go to the even neighbour: 5650 to -2 digits is 56.5 hundreds, so 5600, while 5750 gives
// 5800. Digits beyond the precision return the value unchanged, and rounding away everything gives
// a zero that keeps the sign.
TEST_F(FloatTest, RoundHelpers) {
    struct {
        float x;
        nb_int_t n;
        float want;
    } cases[] = {
        {5678.0f, -3, 6000.0f}, {5678.0f, -2, 5700.0f},  {5650.0f, -2, 5600.0f},
        {5750.0f, -2, 5800.0f}, {0.125f, 2, 0.12f},      {2.665f, 2, 2.66f},
        {2.5f, 0, 2.0f},        {3.5f, 0, 4.0f},         {-2.5f, 0, -2.0f},
        {1.5f, 40, 1.5f},       {1e30f, -40, 0.0f},      {-5678.0f, -5, -0.0f},
        {123.456f, 1, 123.5f},  {INFINITY, 2, INFINITY}, {1e38f, -38, 1e38f},
    };
    for (const auto &c : cases) {
        float r = nb_float_round(c.x, c.n);
        // Packing both sides ignores the low mantissa bits that a float object cannot hold.
        EXPECT_EQ(F(r), F(c.want)) << c.x << " to " << c.n << " gave " << r;
        EXPECT_EQ(std::signbit(r), std::signbit(c.want)) << c.x << " to " << c.n;
    }
    EXPECT_EQ(repr(nb_float_round_to_int(2.5f)), "2");
    EXPECT_EQ(repr(nb_float_round_to_int(-3.5f)), "-4");
    // The helper takes a raw C float, and this is the exact integer held by the float nearest to
    // 1e20.
    EXPECT_EQ(repr(nb_float_round_to_int(1e20f)), "100000002004087734272");
    EXPECT_EQ(raised([] { nb_float_round_to_int(NAN); }), "ValueError: can't convert NaN to int");
}

// The helper works in place: x turns into the quotient and y into the remainder, so copies are
// passed and the case stays readable for the messages. For 1 and 0.1 the quotient is 9, since the
// float 0.1 lies slightly above a tenth and ten of them exceed 1.
TEST_F(FloatTest, FloorDivisionHelper) {
    struct {
        float x, y, q, r;
    } cases[] = {
        {7.0f, 2.0f, 3.0f, 1.0f},    {-7.0f, 2.0f, -4.0f, 1.0f},      {7.0f, -2.0f, -4.0f, -1.0f},
        {0.0f, -3.0f, -0.0f, -0.0f}, {1.0f, 0.1f, 9.0f, 0.09999998f},
    };
    for (const auto &c : cases) {
        float x = c.x, y = c.y;
        nb_obj_float_divmod(&x, &y);
        EXPECT_EQ(x, c.q) << c.x << " " << c.y;
        // The plain comparison treats -0.0 as 0.0, so the quotient's sign needs its own check.
        EXPECT_EQ(std::signbit(x), std::signbit(c.q)) << c.x << " " << c.y;
        EXPECT_FLOAT_EQ(y, c.r) << c.x << " " << c.y;
    }
}

} // namespace
