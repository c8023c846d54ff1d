// The number parsers behind int(), float() and complex().

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parse_support.h"
#include "py/parsenum.h"

// The result of a parser as text: repr() of the value, or !Type: message.
static std::string result_text(const std::function<nb_obj_t()> &f) {
    // The string is filled inside the lambda by reference, so it outlives the catch frame; it
    // stays empty when the parser raises.
    std::string out;
    // The repr is also taken under the catch, so an error raised while printing shows up as text
    // too, rather than ending the test run.
    raised_t r = catch_raise([&] { out = obj_repr(f()); });
    // The leading "!" keeps an error apart from a value, since a number's repr does not start with
    // it. One string comparison can then check both outcomes.
    return r.type.empty() ? out : "!" + r.type + ": " + r.message;
}

// The null last argument means there is no lexer, and syntax failures then come back as
// ValueError. LiteralErrorsAreSyntaxErrors passes a lexer and gets SyntaxError for the same kind
// of input.
static std::string int_text(const char *s, nb_int_t base) {
    return result_text([&] { return nb_parse_num_integer(s, strlen(s), base, nullptr); });
}
// With both flags false an imaginary suffix is refused, so "1j" is an error here.
static std::string float_text(const char *s) {
    return result_text([&] { return nb_parse_num_decimal(s, strlen(s), false, false, nullptr); });
}
// With both flags true a "j" suffix is accepted and a plain real is still returned as a complex:
// "1" gives (1+0j).
static std::string complex_text(const char *s) {
    return result_text([&] { return nb_parse_num_decimal(s, strlen(s), true, true, nullptr); });
}

struct num_case_t {
    const char *text;
    nb_int_t base;
    // Holds either the expected repr or the "!Type: message" form that result_text() builds.
    const char *result;
};

// Each row of the table runs as its own test with a fresh fixture object, so one failing row does
// not stop the others.
class IntTest : public ParseTest, public ::testing::WithParamInterface<num_case_t> {};

TEST_P(IntTest, Parse) {
    EXPECT_EQ(int_text(GetParam().text, GetParam().base), GetParam().result)
        << "int('" << GetParam().text << "', " << GetParam().base << ")";
}

// Base 0 means the text picks its base, and the message then names the base that was picked: "0x"
// fails with base 16 and "-" with base 10. A decimal with a leading zero is the exception: "012"
// still reports base 0, while "00" is accepted as zero. Letters count as digits in either case, so
// "Zz" in base 36 is 35 * 36 + 35 = 1295.
static const num_case_t int_cases[] = {
    {"0x1F", 16, "31"},
    {"0x1F", 0, "31"},
    {"0x1F", 10, "!ValueError: invalid syntax for integer with base 10"},
    {"0b", 16, "11"}, // b is a hex digit when the prefix does not apply
    {"012", 0, "!ValueError: invalid syntax for integer with base 0"},
    {"00", 0, "0"},
    {"0", 0, "0"},
    {"012", 10, "12"},
    {" 12 ", 10, "12"},
    {"\t-12\n", 0, "-12"},
    {"+0o17", 0, "15"},
    {"-0B101", 0, "-5"},
    {"1_000", 10, "1000"},
    {"z", 36, "35"},
    {"Zz", 36, "1295"},
    {"1073741823", 10, "1073741823"},
    {"-1073741823", 10, "-1073741823"},
    {"", 10, "!ValueError: invalid syntax for integer with base 10"},
    {"_", 10, "!ValueError: invalid syntax for integer with base 10"},
    {"-", 0, "!ValueError: invalid syntax for integer with base 10"},
    {"0x", 0, "!ValueError: invalid syntax for integer with base 16"},
    {"1 2", 10, "!ValueError: invalid syntax for integer with base 10"},
    {"12a", 10, "!ValueError: invalid syntax for integer with base 10"},
    {"8", 8, "!ValueError: invalid syntax for integer with base 8"},
    {"1", 1, "!ValueError: base must be 2-36"},
    {"1", 37, "!ValueError: base must be 2-36"},
};
INSTANTIATE_TEST_SUITE_P(ParseNum, IntTest, ::testing::ValuesIn(int_cases));

struct text_case_t {
    const char *text;
    const char *result;
};

class FloatTest : public ParseTest, public ::testing::WithParamInterface<text_case_t> {};
TEST_P(FloatTest, Parse) {
    EXPECT_EQ(float_text(GetParam().text), GetParam().result)
        << "float('" << GetParam().text << "')";
}
// The extremes pin down range handling: 1e-128 is far below the smallest subnormal and becomes
// zero with its sign kept, while 1e129 is above the largest float and becomes inf. An underscore
// may separate digits on both sides of the point. An exponent mark needs digits both before and
// after it, which is why "1e", "1e+" and ".e1" fail.
static const text_case_t float_cases[] = {
    {"1.5", "1.5"},
    {"  -InFiNiTy ", "-inf"},
    {"inf", "inf"},
    {"+iNf", "inf"},
    {"nan", "nan"},
    {"-NaN", "nan"},
    {"1_0.2_5", "10.25"},
    {"1e3", "1000.0"},
    {".5", "0.5"},
    {"5.", "5.0"},
    {"1e-128", "0.0"},
    {"-1e-128", "-0.0"},
    {"1e129", "inf"},
    {"1e", "!ValueError: invalid syntax for number"},
    {"1e+", "!ValueError: invalid syntax for number"},
    {".", "!ValueError: invalid syntax for number"},
    {"e5", "!ValueError: invalid syntax for number"},
    {"-", "!ValueError: invalid syntax for number"},
    {".e1", "!ValueError: invalid syntax for number"},
    {"", "!ValueError: invalid syntax for number"},
    {"- 1", "!ValueError: invalid syntax for number"},
    {"infinit", "!ValueError: invalid syntax for number"},
    {"1j", "!ValueError: invalid syntax for number"},
    {"1.5x", "!ValueError: invalid syntax for number"},
};
INSTANTIATE_TEST_SUITE_P(ParseNum, FloatTest, ::testing::ValuesIn(float_cases));

class ComplexTest : public ParseTest, public ::testing::WithParamInterface<text_case_t> {};
TEST_P(ComplexTest, Parse) {
    EXPECT_EQ(complex_text(GetParam().text), GetParam().result)
        << "complex('" << GetParam().text << "')";
}
// At most one real part may come before one imaginary part, so "2j+3j" and "1+2" both fail. A
// space may stand before the joining sign but not after it: "1 -2j" parses and "1 - 2j" does not.
// A bare "j" counts as 1j.
static const text_case_t complex_cases[] = {
    {"1+2j", "(1+2j)"},
    {"1", "(1+0j)"},
    {" 2j ", "2j"},
    {"-1.5j", "-1.5j"},
    {"j", "1j"},
    {"-j", "-1j"},
    {"1 -2j", "(1-2j)"},
    {"1-infj", "(1-infj)"},
    {"2j+3j", "!ValueError: invalid syntax for number"},
    {"1+2", "!ValueError: invalid syntax for number"},
    {"1+", "!ValueError: invalid syntax for number"},
    {"1 2j", "!ValueError: invalid syntax for number"},
    {"1 - 2j", "!ValueError: invalid syntax for number"},
    {"1+2j3", "!ValueError: invalid syntax for number"},
    {".j", "!ValueError: invalid syntax for number"},
    {"", "!ValueError: invalid syntax for number"},
};
INSTANTIATE_TEST_SUITE_P(ParseNum, ComplexTest, ::testing::ValuesIn(complex_cases));

using NumberTest = ParseTest;

// Every value the scanner gives agrees with the host's correctly rounded strtof, subnormals
// included (the float object keeps all but the two lowest mantissa bits).
TEST_F(NumberTest, DecimalScalingMatchesCorrectRounding) {
    // The texts sit around the edges of the float range. 3e-45 is nearest to two steps of the
    // smallest subnormal, 3.4028234e38 rounds to the largest finite value and 3.4028236e38 rounds
    // to infinity. 9999999999 needs more than 24 bits and rounds to 1e10.
    const char *texts[] = {"1e-38", "1.17549435e-38", "1e-40",        "3e-45",         "7.006e-45",
                           "1e-44", "3.4028234e38",   "3.4028236e38", "123456789e-50", "0.000001",
                           "1e10",  "9999999999",     "4.2e17",       "0.1",           "2.5e-3"};
    for (const char *t : texts) {
        nb_float_t got = 0.0f;
        raised_t r = catch_raise([&] {
            got = nb_obj_float_value(nb_parse_num_decimal(t, strlen(t), false, false, nullptr));
        });
        // A raise would leave got at 0, so the test stops here instead of comparing a value that
        // was never parsed.
        ASSERT_EQ(r.type, "") << t;
        // The host's value goes through a float object as well, so both sides lose the same two
        // low bits. Comparing with strtof directly would fail for 0.1, whose mantissa ends in the
        // bits 01.
        nb_float_t want = nb_obj_float_value(nb_obj_new_float(strtof(t, nullptr)));
        EXPECT_EQ(got, want) << t;
        EXPECT_FALSE(std::isnan(got)) << t;
    }
}

// The function returns how many characters the prefix takes and rewrites the base in place. A
// prefix that does not fit the given base is left alone: "0x1" in base 8 gives length 0 and keeps
// 8. "01" in base 0 yields base 1, which lies outside the 2-36 range, whereas "0" and "12" yield
// 10.
TEST_F(NumberTest, RadixPrefix) {
    struct {
        const char *text;
        nb_int_t base_in;
        size_t len;
        nb_int_t base_out;
    } cases[] = {{"0x1", 0, 2, 16}, {"0X1", 16, 2, 16}, {"0x1", 8, 0, 8}, {"0o7", 0, 2, 8},
                 {"0b1", 2, 2, 2},  {"01", 0, 0, 1},    {"0", 0, 0, 10},  {"12", 0, 0, 10}};
    for (auto &c : cases) {
        nb_int_t base = c.base_in;
        EXPECT_EQ(nb_parse_num_base(c.text, strlen(c.text), &base), c.len) << c.text;
        EXPECT_EQ(base, c.base_out) << c.text;
    }
}

TEST_F(NumberTest, LiteralErrorsAreSyntaxErrors) {
    nb_lexer_t *lex = nullptr;
    raised_t setup = catch_raise([&] {
        lex = nb_lexer_new_from_str_len(qstr_from_str("lit.py"), "\n\nx", 3, 0);
        while (lex->tok_kind != NB_TOKEN_NAME) {
            nb_lexer_to_next(lex);
        }
    });
    ASSERT_EQ(setup.type, "");
    // The bad text is passed separately and does not occur in the lexer's source; the lexer
    // supplies the file and line for the error.
    raised_t r = catch_raise([&] { nb_parse_num_integer("1x", 2, 0, lex); });
    EXPECT_EQ(r.type, "SyntaxError");
    EXPECT_EQ(r.message, "invalid syntax for integer with base 10");
    EXPECT_EQ(r.file, "lit.py");
    EXPECT_EQ(r.line, 3u);
    r = catch_raise([&] { nb_parse_num_decimal("1e", 2, true, false, lex); });
    EXPECT_EQ(r.type, "SyntaxError");
    EXPECT_EQ(r.message, "invalid syntax for number");
    EXPECT_EQ(r.line, 3u);
    nb_lexer_free(lex);
}

TEST_F(NumberTest, BigIntegers) {
    if (!have_big_ints()) {
        GTEST_SKIP() << "the integer type does not make big ints yet";
    }
    // One above 1073741823, the largest value in the small-int table, so this is the first
    // positive number that needs a big int.
    EXPECT_EQ(int_text("1073741824", 10), "1073741824");
    EXPECT_EQ(int_text("-1_0000_0000_0000_0000_0000", 0), "-100000000000000000000");
    EXPECT_EQ(int_text("0xffff_ffff_ffff ", 0), "281474976710655");
    // The bad character comes after the value has outgrown a small int, and the message must be
    // the same as for a short number.
    EXPECT_EQ(int_text("99999999999x", 10), "!ValueError: invalid syntax for integer with base 10");
}
