// The float text engine: formatting rules, repr's read-back form, and the scanner.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "py/formatfloat.h"

namespace {

// Formats floats to text, parses text back to floats, and compares the outcome with fixed strings
// or exact bit patterns. The helpers wrap the engine for the tests: fmt and repr own a stack
// buffer and return a string, parse passes pointer and length, and bits_of and from_bits copy the
// raw 32 bits so that the two signs of zero stay distinct. Tables pin chosen cases, while
// generators with fixed seeds sweep random floats, directives and decimal texts.
uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

float from_bits(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// What a float object keeps of f: the two lowest mantissa bits go.
uint32_t object_bits(float f) {
    // 0x3f800003 and 0x3f800000 become equal here, while the neighbours 0x3f800003 and 0x3f800004
    // stay different: this is grouping by fours, not a tolerance.
    return bits_of(f) & ~3u;
}

std::string fmt(float f, char type, int prec, char sign = 0) {
    char buf[NB_FLOAT_BUF_SIZE];
    int n = nb_format_float(f, buf, NB_FLOAT_BUF_SIZE - 3, type, prec, sign);
    // The returned count must leave out the NUL, because callers use it as the length of the text.
    EXPECT_EQ((size_t)n, strlen(buf));
    return buf;
}

std::string repr(float f) {
    char buf[NB_FLOAT_BUF_SIZE];
    nb_format_float_repr(f, buf);
    return buf;
}

bool parse(const std::string &s, float *out) {
    return nb_parse_float_text(s.data(), s.size(), out);
}

TEST(FormatFloat, Directives) {
    struct {
        char type;
        int prec;
        float f;
        char sign;
        const char *want;
    } cases[] = {
        {'f', 2, 123.456f, 0, "123.46"},
        {'f', 1, 9.96f, 0, "10.0"},
        {'f', 6, 0.000123f, 0, "0.000123"},
        {'f', 3, 0.0004f, 0, "0.000"},
        {'f', 2, 0.05f, 0, "0.05"},
        {'f', 2, 0.999f, 0, "1.00"},
        {'f', -1, 1e30f, 0, "1e+30"},
        {'f', 40, 1.5f, 0, "1.50000000000000000000000000000"},
        {'f', 1, 1e10f, 0, "10000000000.0"},
        {'f', 0, 0.5f, 0, "0"},
        {'f', 0, 1.5f, 0, "2"},
        {'f', 0, 2.5f, 0, "3"},
        {'f', 3, -0.0f, 0, "-0.000"},
        {'F', 2, INFINITY, 0, "INF"},
        {'e', -1, 0.0f, 0, "0.000000e+00"},
        {'e', 3, 12345.678f, 0, "1.235e+04"},
        {'e', 3, 999999.9f, 0, "1.000e+06"},
        {'E', 2, 1e-40f, 0, "1.00E-40"},
        {'e', 0, 5.0f, 0, "5e+00"},
        {'e', 2, 3.4028235e38f, '+', "+3.40e+38"},
        {'g', -1, 123456789.0f, 0, "1.23457e+08"},
        {'g', -1, 100000.0f, 0, "100000"},
        {'g', -1, 1000000.0f, 0, "1e+06"},
        {'g', -1, 0.00001234f, 0, "1.234e-05"},
        {'g', -1, 0.0001234f, 0, "0.0001234"},
        {'g', 0, 12.0f, 0, "1e+01"},
        {'g', 3, 2.0f / 3.0f, ' ', " 0.667"},
        {'G', 3, 1.5e-7f, 0, "1.5E-07"},
        {'g', 3, INFINITY, '+', "+inf"},
        {'G', -1, NAN, 0, "NAN"},
        {'g', -1, -NAN, 0, "nan"}, // a NaN never shows a sign
        {'g', -1, -INFINITY, 0, "-inf"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(fmt(c.f, c.type, c.prec, c.sign), c.want)
            << "'%" << (c.prec >= 0 ? "." + std::to_string(c.prec) : "") << c.type << "' % " << c.f;
    }
}

// Fixed notation holds from 0.0001 up to 1e15, and 1e-5 and 1e16 take an exponent. At most seven
// significant digits appear: 3.402823e+38 lies about two float steps below the largest float,
// which still gives the same object bits.
TEST(FormatFloat, Repr) {
    struct {
        float f;
        const char *want;
    } cases[] = {
        {1.0f, "1.0"},           {0.1f, "0.1"},         {1e15f, "1000000000000000.0"},
        {1e16f, "1e+16"},        {0.0001f, "0.0001"},   {1e-5f, "1e-05"},
        {-0.0f, "-0.0"},         {0.0f, "0.0"},         {INFINITY, "inf"},
        {-INFINITY, "-inf"},     {NAN, "nan"},          {1.0f / 3.0f, "0.3333333"},
        {123456.7f, "123456.7"}, {-2.5f, "-2.5"},       {100.0f, "100.0"},
        {3e9f, "3000000000.0"},  {1.5e-39f, "1.5e-39"}, {3.4028235e38f, "3.402823e+38"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(repr(c.f), c.want) << c.f;
    }
}

// always_decimal appends ".0" to a bare integer such as 2, but leaves exponent forms and NaN
// alone. percent appends the sign after that, as in 3.0%, and does not scale the value: 12.5 stays
// 12.5%.
TEST(FormatFloat, PrintFlagAdditions) {
    char buf[NB_FLOAT_BUF_SIZE];
    struct {
        float f;
        char type;
        int prec;
        bool always_decimal, percent;
        const char *want;
    } cases[] = {
        {2.0f, 'g', -1, true, false, "2.0"},    {2.0f, 'g', -1, false, false, "2"},
        {1e20f, 'g', -1, true, false, "1e+20"}, {1e20f, 'G', -1, true, false, "1E+20"},
        {NAN, 'G', -1, true, false, "NAN"},     {12.5f, 'f', 1, false, true, "12.5%"},
        {3.0f, 'g', -1, true, true, "3.0%"},
    };
    for (auto &c : cases) {
        int n = nb_format_float_text(c.f, buf, c.type, c.prec, 0, c.always_decimal, c.percent);
        // Building the string from n checks that the count includes the added characters.
        EXPECT_EQ(std::string(buf, n), c.want);
    }
}

// Significant digits of a formatted number.
int significant_digits(const std::string &s) {
    std::string d;
    for (char c : s) {
        // Exponent digits carry no precision, so 1e+16 must count as one digit.
        if (c == 'e' || c == 'E') break;
        if (c >= '0' && c <= '9') d += c;
    }
    // Zeros at both ends only place the point: 0.0001234 collects 00001234, a is 4, b is 7, and
    // the count is 4.
    size_t a = d.find_first_not_of('0');
    if (a == std::string::npos) return 1;
    size_t b = d.find_last_not_of('0');
    return (int)(b - a + 1);
}

bool reads_back(const std::string &text, float f) {
    float g;
    // g is read only after a successful parse has set it.
    return parse(text, &g) && object_bits(g) == object_bits(f);
}

// repr() reads back to the same float object, and no text with fewer significant digits does.
TEST(FormatFloat, ReprReadsBackAndIsShortest) {
    std::mt19937 rng(1234);
    int checked = 0;
    int not_shortest = 0;
    std::string example;
    for (int i = 0; i < 100000; ++i) {
        float f = from_bits(rng() & ~3u); // values a float object can hold
        if (!std::isfinite(f)) continue;
        if (std::fabs(f) < 1.2e-38f) continue; // object precision of subnormals is coarser
        std::string s = repr(f);
        ASSERT_TRUE(reads_back(s, f)) << s << " for " << std::hexfloat << f;
        ++checked;
        int n = significant_digits(s);
        // The two n-1 digit decimals around f: none may read back.
        if (n > 1) {
            char buf[64];
            double v = std::fabs((double)f);
            int e10 = (int)std::floor(std::log10(v));
            // The place value of the last digit in an n-1 digit decimal. For 123456.7, n is 7 and
            // e10 is 5, so unit is 1 and the candidates are 123456 and 123457.
            double unit = std::pow(10.0, e10 - (n - 2));
            for (double cand : {std::floor(v / unit) * unit, std::ceil(v / unit) * unit}) {
                // Printing n+2 significant digits, three more than the candidate needs, keeps
                // snprintf from rounding it to a different decimal.
                snprintf(buf, sizeof buf, "%.*e", n + 1, cand);
                // The candidates come from the magnitude v, so the comparison drops the sign of f
                // as well.
                if (reads_back(buf, std::fabs(f))) {
                    ++not_shortest;
                    example = s + " vs " + buf;
                }
            }
        }
    }
    // The skips above remove roughly one pattern in a hundred, so a much lower count would mean
    // that the loop tested too little.
    EXPECT_GT(checked, 90000);
    EXPECT_EQ(not_shortest, 0) << "e.g. " << example;
}

// Any value, directive, precision and buffer size (down to the smallest allowed, 19): the text
// and its NUL stay inside the buffer.
TEST(FormatFloat, EveryDirectiveFitsItsBuffer) {
    std::mt19937 rng(99);
    const char types[] = {'e', 'f', 'g', 'E', 'F', 'G'};
    for (int i = 0; i < 40000; ++i) {
        float f = from_bits(rng());
        // Gives -1 to 43, which covers the default, zero and precisions too long for the buffer.
        int prec = (int)(rng() % 45) - 1;
        if (rng() % 8 == 0) prec = 99;
        size_t size = i % 2 == 0 ? NB_FLOAT_BUF_SIZE - 3 : 19 + rng() % 15;
        char buf[64];
        // The marker fill makes a write at or beyond size visible below. The real array is larger
        // than the odd turns' sizes of 19 to 33, so such a write would land in memory the test
        // owns.
        memset(buf, '#', sizeof buf);
        // Either sign choice makes a positive number one character longer, which tightens the fit.
        int n = nb_format_float(f, buf, size, types[rng() % 6], prec, "+ "[rng() % 2]);
        ASSERT_LT(n, (int)size);
        ASSERT_EQ(buf[n], '\0');
        for (size_t j = size; j < sizeof buf; ++j) {
            ASSERT_EQ(buf[j], '#') << "wrote past the buffer";
        }
        if (std::isfinite(f)) {
            float g;
            // With the space sign the text starts with a blank, which the parser has to accept.
            ASSERT_TRUE(parse(buf, &g)) << buf; // always a readable number
        }
    }
}

// Exponents with too many digits for an int must saturate to infinity or zero instead of wrapping.
// 7e-46 is just under half the smallest subnormal, about 1.4e-45, and so reads as zero, while
// 1e-45 rounds up to it.
TEST(ParseFloat, Texts) {
    struct {
        const char *text;
        bool ok;
        float want;
    } cases[] = {
        {"1e-128", true, 0.0f},
        {"1e129", true, INFINITY},
        {"-1e129", true, -INFINITY},
        {"1e-40", true, 1e-40f},
        {"1.5e-39", true, 1.5e-39f},
        {"1e-45", true, 1e-45f},
        {"7e-46", true, 0.0f},
        {"3.4028235e38", true, 3.4028235e38f},
        {"3.5e38", true, INFINITY},
        {"0.1", true, 0.1f},
        {"1_000.5", true, 1000.5f},
        {" 12 ", true, 12.0f},
        {"\t-7.25\n", true, -7.25f},
        {"+.5", true, 0.5f},
        {"5.", true, 5.0f},
        {"1E3", true, 1000.0f},
        {"2e+2", true, 200.0f},
        {"25e-1", true, 2.5f},
        {"000000000000000000000000000001", true, 1.0f},
        {"100000000000000000000000000000", true, 1e29f},
        {"0.000000000000000000000000000001", true, 1e-30f},
        {"1e99999999999999", true, INFINITY},
        {"1e-99999999999999", true, 0.0f},
        {"infinity", true, INFINITY},
        {"  -InFiNiTy ", true, -INFINITY},
        {"inf", true, INFINITY},
        {".", false, 0},
        {"e5", false, 0},
        {"-", false, 0},
        {".e1", false, 0},
        {"", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1.5x", false, 0},
        {"infinit", false, 0},
        {"nanx", false, 0},
        {"1 2", false, 0},
        {"- 1", false, 0},
    };
    for (auto &c : cases) {
        float got = -12345.0f;
        EXPECT_EQ(parse(c.text, &got), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(bits_of(got), bits_of(c.want)) << "'" << c.text << "' gave " << got;
        }
    }
    float n = 0;
    // A NaN equals nothing, itself included, so it is checked apart from the table.
    EXPECT_TRUE(parse("-NaN", &n));
    EXPECT_TRUE(std::isnan(n));
}

TEST(ParseFloat, InternalStopsAtTheEnd) {
    float v = 0;
    const char text[] = "1.5e3xyz";
    const char *end = nb_parse_float_internal(text, strlen(text), &v);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end, text + 5);
    EXPECT_EQ(v, 1500.0f);
    const char nodigit[] = "12e+z";
    // Once an exponent has begun it needs a digit: the scanner fails outright and does not fall
    // back to the 12 before the e.
    EXPECT_EQ(nb_parse_float_internal(nodigit, strlen(nodigit), &v), nullptr);
    // The length bounds the scan even where the text goes on.
    EXPECT_EQ(nb_parse_float_internal("123", 2, &v), (const char *)"123" + 2);
}

// Every text whose digits fit the scanner's 32-bit mantissa reads as the correctly rounded float,
// subnormals and the ends of the range included.
TEST(ParseFloat, CorrectlyRounded) {
    std::mt19937 rng(5);
    for (int i = 0; i < 200000; ++i) {
        // Staying below a tenth of 2**32 means that even one more step of times ten plus a digit
        // would fit in 32 bits.
        uint32_t mant = rng() % 429496728u;
        // A third of the mantissas are below 2**24 and thus exact as floats, which leaves the
        // scaling by the exponent as the source of rounding.
        if (i % 3 == 0) mant %= 1u << 24;
        // Exponents from -60 to 39 reach past both ends of the float range, so zero and infinity
        // occur too.
        int e = (int)(rng() % 100) - 60;
        char text[40];
        snprintf(text, sizeof text, "%ue%d", mant, e);
        float got;
        ASSERT_TRUE(parse(text, &got));
        ASSERT_EQ(bits_of(got), bits_of(strtof(text, nullptr))) << text;
    }
    // Halfway cases between two floats round to even.
    struct {
        const char *text;
        float want;
    } ties[] = {{"8388608.5", 8388608.0f}, {"8388609.5", 8388610.0f}, {"16777217", 16777216.0f}};
    // Floats near 8388608 are 1 apart, so 8388608.5 is a tie and goes to the even 8388608. Above
    // 16777216 they are 2 apart, which makes 16777217 a tie.
    for (auto &t : ties) {
        float got;
        ASSERT_TRUE(parse(t.text, &got));
        EXPECT_EQ(bits_of(got), bits_of(t.want)) << t.text;
    }
}

TEST(DecimalExp, Ends) {
    EXPECT_EQ(nb_decimal_exp(1.0f, 0), 1.0f);
    EXPECT_EQ(nb_decimal_exp(0.0f, 50), 0.0f);
    EXPECT_EQ(nb_decimal_exp(1.0f, -46), 0.0f);
    EXPECT_EQ(nb_decimal_exp(1.0f, 39), INFINITY);
    EXPECT_EQ(nb_decimal_exp(-1.0f, 39), -INFINITY);
    EXPECT_EQ(nb_decimal_exp(1.0f, -40), 1e-40f);
    // 1e40 does not fit a float, so the expected value is computed in double and rounded once at
    // the end.
    EXPECT_EQ(nb_decimal_exp(1e-40f, 40), (float)((double)1e-40f * 1e40));
    EXPECT_EQ(nb_decimal_exp(1e30f, -200), 0.0f);
    EXPECT_EQ(nb_decimal_exp(1e-30f, 200), INFINITY);
    EXPECT_EQ(nb_decimal_exp(5.0f, -1), 0.5f);
    EXPECT_TRUE(std::isnan(nb_decimal_exp(NAN, 3)));
    // Powers up to 1e10 are exact floats, but the negative ones are not, so those must come out
    // correctly rounded.
    for (int e = -10; e <= 10; ++e) {
        char text[16];
        snprintf(text, sizeof text, "1e%d", e);
        EXPECT_EQ(nb_decimal_exp(1.0f, e), strtof(text, nullptr)) << e;
    }
}

} // namespace
