// The int type: normalisation between small and heap ints, arithmetic with Python's floor and
// two's-complement rules, conversions, bytes, text, the constructor and round().

#include "num_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "py/mpz.h"
#include "py/objfloat.h"
#include "py/objint.h"

namespace {

// Checks ints across their two forms: small values packed in the object word and larger ones on
// the heap. Operands are mostly given as decimal text, which lets one table reach both forms, and
// results are compared as repr text so that size does not matter. Separate tests pin which form a
// result takes, since equal ints must end up in the same form. The rest covers the ways in and
// out: machine words, floats, bytes, text in a given base, and rounding.
class IntTest : public NumTest {};

// Operands are text because values such as 2 to the power 100 fit no C integer type.
struct BinCase {
    const char *lhs;
    const char *op;
    const char *rhs;
    const char *want; // repr of the result
};

// Operands are decimal text, made small or heap ints by size like the parser would.
const BinCase bin_cases[] = {
    // Floor division and modulo: the remainder takes the divisor's sign.
    {"-7", "//", "2", "-4"},
    {"-7", "%", "2", "1"},
    {"7", "//", "-2", "-4"},
    {"7", "%", "-2", "-1"},
    {"-7696581394433", "//", "2", "-3848290697217"},
    {"-7696581394433", "%", "2", "1"},
    {"7696581394433", "%", "-2", "-1"},
    {"7696581394433", "//", "-2", "-3848290697217"},
    {"-7696581394433", "divmod", "1048576", "(-7340033, 1048575)"},
    // Shifts round toward minus infinity; counts past the word leave 0 or -1.
    {"-1267650600228229401496703205377", ">>", "1", "-633825300114114700748351602689"},
    {"-1", ">>", "100", "-1"},
    {"-5", ">>", "1267650600228229401496703205376", "-1"},
    {"5", ">>", "1267650600228229401496703205376", "0"},
    {"1", "<<", "70", "1180591620717411303424"},
    // Bitwise operations on negative heap ints behave as infinite two's complement.
    {"-1180591620717411303424", "&", "255", "0"},
    {"-1180591620717411303424", "|", "1", "-1180591620717411303423"},
    {"-1180591620717411303424", "^", "-1", "1180591620717411303423"},
    // True division is single precision.
    {"1267650600228229401496703205376", "/", "633825300114114700748351602688", "2.0"},
    {"7", "/", "2", "3.5"},
    // Mixed with floats, and the power with a negative exponent.
    {"1180591620717411303424", "+", "0.5", "1.180592e+21"},
    {"2", "**", "-1", "0.5"},
    {"1180591620717411303424", "**", "-1", "8.47033e-22"},
    {"1180591620717411303424", "<", "1180591620717411303425", "True"},
    {"1180591620717411303424", "==", "1180591620717411303424", "True"},
    {"1180591620717411303424", "==", "1.180591620717411303424e21", "True"},
    {"3", "*", "1180591620717411303424", "3541774862152233910272"},
    {"1180591620717411303424", "-", "1180591620717411303423", "1"},
};

// A decimal point selects a float, so a float operand in the table must contain one; an exponent
// alone would send the text to the int parser. Going through strtof gives the same
// single-precision value that a C literal would have.
nb_obj_t number(const char *text) {
    if (strchr(text, '.') != nullptr) {
        return nb_obj_new_float(strtof(text, nullptr));
    }
    return Z(text);
}

// One divmod row shows the floor rule on a heap int: -7696581394433 is -(7 * 2^40 + 1), so
// dividing by 2^20 gives -7340033 with 1048575 left over. The bitwise rows follow from sign
// extension: -2^70 has 70 zero bits at the bottom, so masking with 255 gives 0, and flipping its
// bits through -1 gives 2^70 - 1.
TEST_F(IntTest, BinaryOperationsFollowPythonRules) {
    for (const BinCase &c : bin_cases) {
        nb_obj_t r = op(number(c.lhs), c.op, number(c.rhs));
        EXPECT_EQ(repr(r), c.want) << c.lhs << " " << c.op << " " << c.rhs;
    }
}

// Small ints run from -2^30 to 2^30 - 1. 2^30 itself is therefore a heap int, but subtracting 1 or
// negating it must bring the result back to a small one. If it stayed on the heap, code that
// compares object words would see two different values for the same number.
TEST_F(IntTest, ResultsAreSmallIntsWhenTheyFit) {
    nb_obj_t two = I(2);
    EXPECT_FALSE(nb_obj_is_small_int(op(two, "**", I(30))));
    EXPECT_TRUE(nb_obj_is_small_int(op(op(two, "**", I(30)), "-", I(1))));
    EXPECT_TRUE(nb_obj_is_small_int(unary("-", op(two, "**", I(30)))));
    // The dividend 2^31 is on the heap, yet the quotient 2^15 has to come back small.
    nb_obj_t q = op(op(two, "**", I(31)), "//", op(two, "**", I(16)));
    EXPECT_TRUE(nb_obj_is_small_int(q));
    EXPECT_EQ(nb_obj_small_int_value(q), 32768);
    // -(-2^30) leaves the small range.
    nb_obj_t m = unary("-", I(NB_SMALL_INT_MIN));
    EXPECT_FALSE(nb_obj_is_small_int(m));
    EXPECT_EQ(repr(m), "1073741824");
    // Parsing must draw the line at the same place as arithmetic does.
    EXPECT_TRUE(nb_obj_is_small_int(Z("1073741823")));
    EXPECT_FALSE(nb_obj_is_small_int(Z("1073741824")));
}

// Inverting follows ~x = -x - 1, so a positive heap int gives a negative one whose magnitude is
// one larger.
TEST_F(IntTest, UnaryOperations) {
    EXPECT_EQ(repr(unary("~", Z("1180591620717411303424"))), "-1180591620717411303425");
    EXPECT_EQ(repr(unary("abs", Z("-1180591620717411303424"))), "1180591620717411303424");
    EXPECT_EQ(unary("bool", Z("1180591620717411303424")), nb_const_true);
    EXPECT_EQ(repr(op(nb_const_true, "+", Z("1099511627776"))), "1099511627777");
}

// The large operand forces the heap path, because a small dividend could be handled before
// reaching it. The negative shift is tried on a small int as well, so that both paths report it
// alike.
TEST_F(IntTest, ErrorsNameTheFault) {
    nb_obj_t big = Z("1180591620717411303424");
    EXPECT_EQ(raised([&] { op(big, "//", I(0)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([&] { op(big, "%", I(0)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([&] { op(big, "/", I(0)); }), "ZeroDivisionError: division by zero");
    EXPECT_EQ(raised([&] { op(big, "<<", I(-1)); }), "ValueError: negative shift count");
    EXPECT_EQ(raised([&] { op(I(1), "<<", I(-1)); }), "ValueError: negative shift count");
    EXPECT_EQ(raised([&] { op(big, "@", big); }),
              "TypeError: unsupported types for __matmul__: 'int', 'int'");
}

TEST_F(IntTest, HashOfIntegralFloatsMatchesTheInt) {
    // A float object keeps 22 mantissa bits and refills the two lowest from bits 3..2, so the
    // literal 3e9 is the float 3000000256: it hashes and compares as that int.
    struct {
        float f;
        const char *i;
    } cases[] = {{3e9f, "3000000256"},
                 {3221225472.0f, "3221225472"},
                 {2147483648.0f, "2147483648"},
                 {-2147483648.0f, "-2147483648"},
                 {1.180591620717411303424e21f, "1180591620717411303424"},
                 {2.0f, "2"},
                 {-1073741824.0f, "-1073741824"}};
    for (const auto &c : cases) {
        nb_obj_t f = F(c.f);
        nb_obj_t i = Z(c.i);
        // Equal keys must hash alike, or a dict filled with one type would miss lookups made with
        // the other.
        EXPECT_EQ(unary("hash", f), unary("hash", i)) << c.i;
        EXPECT_TRUE(nb_obj_equal(f, i)) << c.i;
        // Equality is asked both ways round, since the left operand's type may handle the
        // comparison with different code.
        EXPECT_TRUE(nb_obj_equal(i, f)) << c.i;
    }
    // 3e9 is 11718750 steps of 256. Packing lowers the count to 11718748, and the refill from bits
    // 3..2, both set, raises it to 11718751, which is 3000000256. Comparison must use that held
    // value and not the literal.
    EXPECT_FALSE(nb_obj_equal(F(3e9f), Z("3000000000")));
}

// The checked conversion accepts magnitudes up to 2147483647 on either side of zero, so
// -2147483648 raises as well. The truncating one keeps the low 32 bits of the magnitude and
// applies the sign afterwards: 4294967301 is 2^32 + 5 and gives 5, its negative gives -5.
TEST_F(IntTest, MachineWordConversions) {
    EXPECT_EQ(nb_obj_int_get_checked(Z("2147483647")), 2147483647);
    EXPECT_EQ(nb_obj_int_get_checked(Z("-2147483647")), -2147483647);
    EXPECT_EQ(raised([] { nb_obj_int_get_checked(Z("2147483648")); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(raised([] { nb_obj_int_get_checked(Z("-2147483648")); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(nb_obj_int_get_truncated(Z("4294967301")), 5);
    EXPECT_EQ(nb_obj_int_get_truncated(Z("-4294967301")), -5);
    // Unsigned words (ids, 'I' items) are never negative.
    EXPECT_TRUE(nb_obj_is_small_int(nb_obj_new_int_from_uint(0x3fffffff)));
    EXPECT_EQ(repr(nb_obj_new_int_from_uint(0x40000000)), "1073741824");
    EXPECT_EQ(repr(nb_obj_new_int_from_uint(0x80000000u)), "2147483648");
    EXPECT_EQ(repr(nb_obj_new_int_from_uint(0xffffffffu)), "4294967295");
    // The magnitude of INT64_MIN does not fit a signed 64-bit word, so the conversion cannot
    // simply negate it.
    EXPECT_EQ(repr(nb_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(repr(nb_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
    EXPECT_TRUE(nb_obj_is_small_int(nb_obj_new_int_from_ll(-5)));
}

// The fraction is cut toward zero, unlike floor division, so -2.5 gives -2 and -0.9 gives 0. The
// largest float must come out with all its digits, which are exactly 2^128 - 2^104.
TEST_F(IntTest, FromFloatTruncatesAndRefusesInfAndNan) {
    struct {
        float f;
        const char *want;
    } cases[] = {{-2.5f, "-2"},
                 {2.5f, "2"},
                 {-0.9f, "0"},
                 {1e10f, "10000000000"},
                 {-1073741824.0f, "-1073741824"},
                 {1073741824.0f, "1073741824"},
                 {3.4028235e38f, "340282346638528859811704183484516925440"}};
    for (const auto &c : cases) {
        EXPECT_EQ(repr(nb_obj_new_int_from_float(c.f)), c.want) << c.f;
    }
    // The range is lopsided: 2^30 needs the heap although the table's -2^30 is still a small int.
    EXPECT_FALSE(nb_obj_is_small_int(nb_obj_new_int_from_float(1073741824.0f)));
    EXPECT_EQ(raised([] { nb_obj_new_int_from_float(INFINITY); }),
              "OverflowError: can't convert inf to int");
    EXPECT_EQ(raised([] { nb_obj_new_int_from_float(-INFINITY); }),
              "OverflowError: can't convert inf to int");
    // NaN is a ValueError and the infinities are OverflowErrors, so callers can tell no number
    // from too large a number.
    EXPECT_EQ(raised([] { nb_obj_new_int_from_float(NAN); }),
              "ValueError: can't convert NaN to int");
}

TEST_F(IntTest, Constructor) {
    EXPECT_EQ(repr(make(&nb_type_int, {})), "0");
    EXPECT_EQ(repr(make(&nb_type_int, {S(" 42 ")})), "42");
    // Base 0 takes the base from the prefix. The default base is 10, where the same text is
    // refused further down.
    EXPECT_EQ(repr(make(&nb_type_int, {S("0x10"), I(0)})), "16");
    EXPECT_EQ(repr(make(&nb_type_int, {S("ff"), I(16)})), "255");
    EXPECT_EQ(repr(make(&nb_type_int, {S("1_000_000_000_000")})), "1000000000000");
    EXPECT_EQ(repr(make(&nb_type_int, {B("-12")})), "-12");
    EXPECT_EQ(repr(make(&nb_type_int, {BA("7")})), "7");
    EXPECT_EQ(repr(make(&nb_type_int, {F(-2.5f)})), "-2");
    EXPECT_EQ(repr(make(&nb_type_int, {nb_const_true})), "1");
    EXPECT_EQ(repr(make(&nb_type_int, {Z("-1180591620717411303424")})), "-1180591620717411303424");
    EXPECT_EQ(raised([] { make(&nb_type_int, {S("0x10")}); }),
              "ValueError: invalid syntax for integer with base 10");
    EXPECT_EQ(raised([] { make(&nb_type_int, {nb_const_none}); }),
              "TypeError: can't convert NoneType to int");
    EXPECT_EQ(raised([] {
                  make(&nb_type_int, {I(1), I(2), I(3)});
              }),
              "TypeError: function expected at most 2 arguments, got 3");
}

// The length is that of the magnitude, so the sign adds nothing: -1 needs 1 bit, and -1073741824,
// which is -2^30, needs 31.
TEST_F(IntTest, BitLength) {
    struct {
        const char *v;
        const char *want;
    } cases[] = {{"0", "0"},
                 {"1", "1"},
                 {"-1", "1"},
                 {"255", "8"},
                 {"-1073741824", "31"},
                 {"1073741823", "30"},
                 {"1267650600228229401496703205376", "101"}};
    for (const auto &c : cases) {
        EXPECT_EQ(repr(call(Z(c.v), "bit_length", {})), c.want) << c.v;
    }
}

// Expected strings with zero bytes carry an explicit length, because a plain literal would end at
// the first zero. Negative values are sign-extended to the requested length, so -2 in six bytes is
// fe followed by five ff. For 2^70 the set bit is bit 6 of the ninth byte, which is 0x40 or '@'.
TEST_F(IntTest, ToBytes) {
    struct {
        const char *v;
        nb_int_t len;
        const char *order;
        bool is_signed;
        std::string want;
    } cases[] = {
        {"1", 2, "little", false, std::string("\x01\x00", 2)},
        {"1", 2, "big", false, std::string("\x00\x01", 2)},
        {"-1", 2, "big", true, "\xff\xff"},
        {"-128", 1, "big", true, "\x80"},
        {"0", 0, "big", false, ""},
        {"-2147483648", 4, "little", true, std::string("\x00\x00\x00\x80", 4)},
        {"-2", 6, "little", true, "\xfe\xff\xff\xff\xff\xff"},
        {"1180591620717411303424", 10, "little", false, std::string(8, '\0') + "@" + '\0'},
        {"-1180591620717411303424", 10, "big", true, "\xff\xc0" + std::string(8, '\0')},
    };
    for (const auto &c : cases) {
        nb_obj_t b = call(Z(c.v), "to_bytes", {I(c.len), qs(c.order)},
                          {{"signed", nb_obj_new_bool(c.is_signed)}});
        EXPECT_EQ(bytes_of(b), c.want) << c.v;
    }
    // Without arguments the result is one byte long.
    EXPECT_EQ(bytes_of(call(I(5), "to_bytes", {})), "\x05");
    // These sit just outside the range: one signed byte holds -128 to 127, so 128 and -129 fail,
    // and a negative value fails at any length when unsigned.
    struct {
        const char *v;
        nb_int_t len;
        bool is_signed;
    } overflows[] = {{"256", 1, false},       {"-1", 4, false},
                     {"128", 1, true},        {"-129", 1, true},
                     {"2147483648", 4, true}, {"1180591620717411303424", 8, false}};
    for (const auto &c : overflows) {
        std::string want = "OverflowError: value must fit in " + std::to_string(c.len) + " byte(s)";
        EXPECT_EQ(raised([&] {
                      call(Z(c.v), "to_bytes", {I(c.len), qs("big")},
                           {{"signed", nb_obj_new_bool(c.is_signed)}});
                  }),
                  want)
            << c.v;
    }
    // A bare type name means that the exception carries no message.
    EXPECT_EQ(raised([] { call(I(1), "to_bytes", {I(-1)}); }), "ValueError");
}

// The same two bytes, 00 01, read as 256 in little order and as 1 when the order is left out,
// which shows that big is the default.
TEST_F(IntTest, FromBytes) {
    EXPECT_EQ(
        repr(call_class(&nb_type_int, "from_bytes", {B(std::string("\x00\x01", 2)), qs("little")})),
        "256");
    EXPECT_EQ(repr(call_class(&nb_type_int, "from_bytes", {B(std::string("\x00\x01", 2))})), "1");
    EXPECT_EQ(repr(call_class(&nb_type_int, "from_bytes",
                              {B("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"), qs("little")})),
              "47390263963055590408705");
    // As an unsigned number these bytes are 65534; the signed reading subtracts 65536 and gives
    // -2.
    EXPECT_EQ(repr(call_class(&nb_type_int, "from_bytes", {B("\xff\xfe"), qs("big")},
                              {{"signed", nb_const_true}})),
              "-2");
    // Signed is off by default, so four ff bytes must not turn into -1.
    EXPECT_EQ(repr(call_class(&nb_type_int, "from_bytes", {BA("\xff\xff\xff\xff")})), "4294967295");
    EXPECT_EQ(raised([&] {
                  call_class(&nb_type_int, "from_bytes", {B("\x01"), qs("middle")});
              }),
              "ValueError: Invalid byteorder");
}

// The buffer pointer and its size are in-out arguments: when the text is too long, both are
// redirected to a new buffer. The result has to be read through the returned pointer and length,
// not from the start of the array passed in.
TEST_F(IntTest, FormattedText) {
    char stack_buf[8];
    char *buf = stack_buf;
    size_t size = sizeof(stack_buf);
    size_t len;
    char *t =
        nb_obj_int_formatted(&buf, &size, &len, Z("-1180591620717411303424"), 16, "0x", 'a', '_');
    EXPECT_EQ(std::string(t, len), "-0x40_0000_0000_0000_0000");
    EXPECT_NE(buf, stack_buf); // the text did not fit: a heap buffer was given
    // The previous call moved both variables away from the stack array, so they are reset before
    // they are used again.
    buf = stack_buf;
    size = sizeof(stack_buf);
    t = nb_obj_int_formatted(&buf, &size, &len, I(-255), 16, "0X", 'A', 0);
    EXPECT_EQ(std::string(t, len), "-0XFF");
    char big_buf[64];
    buf = big_buf;
    size = sizeof(big_buf);
    // Decimal digits are grouped in threes, whereas the hex digits above are grouped in fours.
    t = nb_obj_int_formatted(&buf, &size, &len, I(1234567), 10, nullptr, 'a', ',');
    EXPECT_EQ(std::string(t, len), "1,234,567");
    EXPECT_EQ(buf, big_buf);
    EXPECT_EQ(str(Z("1180591620717411303424")), "1180591620717411303424");
}

// A tie goes to the even multiple: 25 lies halfway between 20 and 30 and gives 20, while 35 gives
// 40. 5000 to -4 digits is half of 10000 and goes to 0, but 5001 is past the middle and gives
// 10000. Zero or positive digit counts leave an int unchanged. The last row uses the smallest
// 32-bit count, which cannot be negated in 32 bits, so that case must be settled without computing
// a power of ten.
TEST_F(IntTest, RoundToNegativeDigitsTiesToEven) {
    struct {
        const char *x;
        nb_int_t n;
        const char *want;
    } cases[] = {
        {"25", -1, "20"},
        {"35", -1, "40"},
        {"15", -1, "20"},
        {"-15", -1, "-20"},
        {"-25", -1, "-20"},
        {"1234", -2, "1200"},
        {"1250", -2, "1200"},
        {"1234", 0, "1234"},
        {"1234", 5, "1234"},
        {"1234", -4, "0"},
        {"5000", -4, "0"},
        {"5001", -4, "10000"},
        {"1680591620717411303424", -21, "2000000000000000000000"},
        {"2500000000000000000000", -21, "2000000000000000000000"},
        {"3500000000000000000000", -21, "4000000000000000000000"},
        {"-1180591620717411303424", -2147483647 - 1, "0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(nb_obj_int_round(Z(c.x), c.n)), c.want) << c.x << " " << c.n;
    }
}

} // namespace
