// The mpz library's edges: the cases worth naming, the conversions and the hash helper.
// Bulk agreement with Python's integers is in test_mpz_cases.cpp.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "num_test.h"

namespace {

// Drives the mpz functions on hand-picked numbers and reads the results as decimal text through Z,
// which frees them at scope exit. The powers of two here supply operands that span several 16-bit
// digits. Most tests walk a local table and name the failing row, and some add random input from a
// fixed seed. Nearly all of them rely on text conversion, so a fault there would show up as
// failures across unrelated tests.
const std::string P70 = "1180591620717411303424";           // 2**70
const std::string P99 = "633825300114114700748351602688";   // 2**99
const std::string P100 = "1267650600228229401496703205376"; // 2**100

struct BinCase {
    const char *name;
    void (*op)(mpz_t *, const mpz_t *, const mpz_t *);
    std::string a, b, want;
};

// Adapts the two-result division to the three-argument shape of BinCase::op. A null pointer tells
// mpz_divmod_inpl that this result is not wanted.
void floordiv(mpz_t *d, const mpz_t *a, const mpz_t *b) {
    mpz_divmod_inpl(d, nullptr, a, b);
}
void floormod(mpz_t *d, const mpz_t *a, const mpz_t *b) {
    mpz_divmod_inpl(nullptr, d, a, b);
}

// Division floors and the remainder takes the sign of the divisor: -7 is 2 * -4 + 1, and 7 is -2 *
// -4 - 1. Bitwise operations treat a negative number as two's complement with endless sign bits,
// so -2**70 & 0xff is 0. A negative exponent yields 0 here and is not reported as an error.
TEST(Mpz, NamedCases) {
    // Repeats the -7 and 2 case with operands of many digits, so the same rounding is checked for
    // long divisors.
    const std::string big7 = "-7" + std::string(30, '0'); // -7e30
    const BinCase cases[] = {
        {"-7 // 2", floordiv, "-7", "2", "-4"},
        {"-7 % 2", floormod, "-7", "2", "1"},
        {"7 // -2", floordiv, "7", "-2", "-4"},
        {"7 % -2", floormod, "7", "-2", "-1"},
        {"-7e30 // 2e30", floordiv, big7, "2" + std::string(30, '0'), "-4"},
        {"-7e30 % 2e30", floormod, big7, "2" + std::string(30, '0'), "1" + std::string(30, '0')},
        {"exact negative quotient", floordiv, "-" + P100, P70, "-1073741824"},
        {"|lhs| < |rhs|, signs differ", floordiv, "-3", P100, "-1"},
        {"|lhs| < |rhs| remainder", floormod, "-3", P100, "1267650600228229401496703205373"},
        {"equal magnitudes", floormod, P100, "-" + P100, "0"},
        {"2**31 // 2**16", floordiv, "2147483648", "65536", "32768"},
        {"-2**70 & 0xff", mpz_and_inpl, "-" + P70, "255", "0"},
        {"-2**70 | 1", mpz_or_inpl, "-" + P70, "1", "-1180591620717411303423"},
        {"-1 ^ 2**70", mpz_xor_inpl, "-1", P70, "-1180591620717411303425"},
        {"-1 & -2**70", mpz_and_inpl, "-1", "-" + P70, "-" + P70},
        {"x - x is not negative", mpz_sub_inpl, "-" + P70, "-" + P70, "0"},
        {"carry into a new digit", mpz_add_inpl, "65535", "1", "65536"},
        {"0 ** 0", mpz_pow_inpl, "0", "0", "1"},
        {"negative exponent", mpz_pow_inpl, "2", "-1", "0"},
        {"(-2) ** 3", mpz_pow_inpl, "-2", "3", "-8"},
    };
    for (const BinCase &c : cases) {
        Z a(c.a), b(c.b), r;
        c.op(&r.z, &a.z, &b.z);
        EXPECT_EQ(r.str(), c.want) << c.name;
        // Zero has one form, len 0 with neg clear. The flag is tested directly and not left to the
        // printed text.
        EXPECT_FALSE(r.z.len == 0 && r.z.neg) << c.name << ": negative zero";
    }
}

TEST(Mpz, ShiftsRoundTowardMinusInfinity) {
    Z a("-" + P100), one("1"), r;
    // The destination is also the left operand, so the subtraction runs in place.
    mpz_sub_inpl(&a.z, &a.z, &one.z); // -2**100 - 1
    mpz_shr_inpl(&r.z, &a.z, 1);
    // The bit shifted out is 1, so the exact result -2**99 - 0.5 goes down to the next integer.
    // Merely shifting the magnitude would give -2**99.
    EXPECT_EQ(r.str(), "-633825300114114700748351602689"); // -2**99 - 1
    Z m1("-1");
    mpz_shr_inpl(&r.z, &m1.z, 100);
    // Every bit of the magnitude is shifted out, yet the floor of a tiny negative number is -1 and
    // not 0.
    EXPECT_EQ(r.str(), "-1");
    Z p("5");
    mpz_shr_inpl(&r.z, &p.z, 100);
    EXPECT_EQ(r.str(), "0");
    Z m("-" + P100);
    mpz_shr_inpl(&r.z, &m.z, 1); // nothing lost: exact
    EXPECT_EQ(r.str(), "-" + P99);
    mpz_shl_inpl(&r.z, &m1.z, 100);
    EXPECT_EQ(r.str(), "-" + P100);
    Z zero;
    // A zero has no bits to move, so even a long shift must leave plain zero.
    mpz_shl_inpl(&r.z, &zero.z, 1000);
    EXPECT_EQ(r.str(), "0");
}

// The result is reduced even when the exponent is 0: 1 % 1 is 0, and 1 % -7 is -6. It takes the
// sign of the modulus, as in floor division: -27 % 5 is 3, and 27 % -5 is -3. The last row uses
// 2**61 - 1, where 2**61 counts as 1 and 2**100 therefore leaves 2**39.
TEST(Mpz, PowMod) {
    struct {
        const char *b, *e, *m, *want;
    } cases[] = {
        {"3", "0", "1", "0"},  {"3", "0", "-7", "-6"},
        {"-3", "3", "5", "3"}, {"3", "3", "-5", "-3"},
        {"0", "5", "9", "0"},  {"2", "100", "2305843009213693951", "549755813888"},
    };
    for (auto &c : cases) {
        Z b(c.b), e(c.e), m(c.m), r;
        mpz_pow3_inpl(&r.z, &b.z, &e.z, &m.z);
        EXPECT_EQ(r.str(), c.want) << c.b << " ** " << c.e << " % " << c.m;
    }
}

TEST(Mpz, NotAndBitLength) {
    Z a(P70), r;
    // Inverting gives -x - 1, so doing it again in place must restore the start.
    mpz_not_inpl(&r.z, &a.z);
    EXPECT_EQ(r.str(), "-1180591620717411303425");
    mpz_not_inpl(&r.z, &r.z);
    EXPECT_EQ(r.str(), P70);
    struct {
        std::string v;
        size_t bits;
    } cases[] = {{P100, 101}, {"-1073741824", 31}, {"0", 0},
                 {"1", 1},    {"65535", 16},       {"65536", 17}};
    // The length is that of the magnitude: -1073741824 is -2**30 and has 31 bits. 65535 and 65536
    // sit on either side of a digit boundary.
    for (auto &c : cases) {
        Z v(c.v);
        EXPECT_EQ(mpz_bit_length(&v.z), c.bits) << c.v;
    }
}

TEST(Mpz, MachineWords) {
    Z z;
    // The minimum has no positive counterpart in its own type, so its magnitude cannot be formed
    // by plain signed negation. INT64_MIN below raises the same point.
    mpz_set_from_int(&z.z, INT32_MIN);
    EXPECT_EQ(z.str(), "-2147483648");
    mpz_set_from_ll(&z.z, INT64_MIN);
    EXPECT_EQ(z.str(), "-9223372036854775808");
    mpz_set_from_ull(&z.z, UINT64_MAX);
    EXPECT_EQ(z.str(), "18446744073709551615");
    mpz_set_from_uint(&z.z, 0);
    EXPECT_EQ(z.str(), "0");

    // The checked reads differ at the low end: mpz_as_int_checked refuses -2147483648, while
    // mpz_as_ll_checked accepts -9223372036854775808. The unsigned read refuses every negative
    // value listed.
    struct {
        const char *v;
        bool int_ok, uint_ok, ll_ok;
    } cases[] = {
        {"2147483647", true, true, true},
        {"-2147483647", true, false, true},
        {"2147483648", false, true, true},
        {"-2147483648", false, false, true},
        {"4294967295", false, true, true},
        {"4294967296", false, false, true},
        {"-1", true, false, true},
        {"9223372036854775807", false, false, true},
        {"-9223372036854775808", false, false, true},
        {"9223372036854775808", false, false, false},
        {"-9223372036854775809", false, false, false},
    };
    for (auto &c : cases) {
        Z v(c.v);
        // 12345 is in none of the rows, so finding it afterwards proves that a refused conversion
        // did not write.
        int32_t i = 12345;
        uint32_t u = 12345;
        int64_t ll = 12345;
        EXPECT_EQ(mpz_as_int_checked(&v.z, &i), c.int_ok) << c.v;
        EXPECT_EQ(mpz_as_uint_checked(&v.z, &u), c.uint_ok) << c.v;
        EXPECT_EQ(mpz_as_ll_checked(&v.z, &ll), c.ll_ok) << c.v;
        EXPECT_EQ(std::to_string(i), c.int_ok ? c.v : "12345") << "untouched on failure";
        EXPECT_EQ(std::to_string(u), c.uint_ok ? c.v : "12345");
        EXPECT_EQ(std::to_string(ll), c.ll_ok ? c.v : "12345");
    }
}

TEST(Mpz, FixedDigitsAsOperands) {
    // A small operand lives in two stack digits and is never reallocated.
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t small;
    // 123456789 is 1883 * 65536 + 52501, so the value really fills both stack digits.
    mpz_init_fixed_from_int(&small, dig, MPZ_NUM_DIG_FOR_INT, -123456789);
    Z big(P100), r;
    mpz_mul_inpl(&r.z, &big.z, &small);
    EXPECT_EQ(r.str(), "-156500072678099869064174771821728497664");
    mpz_divmod_inpl(&r.z, nullptr, &big.z, &small);
    EXPECT_EQ(r.str(), "-10267969955287184745237");
    // Multiplication and division take the operand as const, and its digits must still be the
    // caller's array afterwards.
    EXPECT_EQ(small.dig, dig);
    mpz_deinit(&small); // does not free the caller's digits
    EXPECT_EQ(small.dig, nullptr);
}

TEST(Mpz, SquareInPlace) {
    Z x("-12345678901234567890123");
    // Destination and both operands are one object, so product digits must not overwrite input
    // digits that are still to be read.
    mpz_mul_inpl(&x.z, &x.z, &x.z);
    EXPECT_EQ(x.str(), "152415787532388367504942236884722755800955129");
}

TEST(Mpz, LongMultiplicationRunsBackgroundWork) {
    Z a, b, r;
    mpz_set_from_uint(&a.z, 1);
    // This operand has 201 digits, so the 100 digits of b are the shorter side and set the number
    // of rows.
    mpz_shl_inpl(&a.z, &a.z, 16 * 200);
    mpz_set_from_uint(&b.z, 3);
    mpz_shl_inpl(&b.z, &b.z, 16 * 99); // 100 digits: 100 rows
    // The counter is shared and keeps counting between tests, so only the difference is
    // meaningful.
    int before = test_background_runs;
    mpz_mul_inpl(&r.z, &a.z, &b.z);
    EXPECT_GE(test_background_runs - before, 100);
}

// Conversion cuts toward zero, unlike the flooring shifts and division: -1.5 gives -1. Large
// floats convert exactly, down to the last of 39 decimal digits.
TEST(Mpz, FromFloat) {
    struct {
        float f;
        const char *want;
    } cases[] = {
        {0.5f, "0"},
        {-0.0f, "0"},
        {1e-40f, "0"},
        {1.0f, "1"},
        {-1.5f, "-1"},
        {-2.5f, "-2"},
        {8388607.5f, "8388607"},
        {16777216.0f, "16777216"},
        {3e9f, "3000000000"},
        {ldexpf(1.0f, 100), P100.c_str()},
        {-3.4028235e38f, "-340282346638528859811704183484516925440"},
    };
    for (auto &c : cases) {
        Z z;
        mpz_set_from_float(&z.z, c.f);
        EXPECT_EQ(z.str(), c.want) << c.f;
        // -0.0 carries a sign bit, as would a negative fraction cut to zero, and neither may leave
        // neg set.
        EXPECT_FALSE(z.z.len == 0 && z.z.neg);
    }
}

// A float keeps 24 significant bits, so 16777217 falls midway between two floats. The two 39-digit
// rows differ by 1 yet give the largest float and infinity, which shows that even the lowest bit
// of a long number must reach the rounding decision.
TEST(Mpz, ToFloatRoundsToNearestEven) {
    struct {
        std::string v;
        float want;
    } cases[] = {
        {"16777217", 16777216.0f}, // tie, to even
        {"16777219", 16777220.0f}, // tie, to even (up)
        {"16777218", 16777218.0f},
        {"-33554434", -33554432.0f}, // tie between ...432 and ...436, to even (down)
        {"340282356779733661637539395458142568447", 3.4028235e38f}, // just below the inf tie
        {"340282356779733661637539395458142568448", INFINITY},      // the tie rounds to even: inf
        {"-" + P100 + "0", -ldexpf(1.0f, 100) * 10.0f},
        {"0", 0.0f},
    };
    for (auto &c : cases) {
        Z z(c.v);
        EXPECT_EQ(mpz_as_float(&z.z), c.want) << c.v;
    }
    Z two_100(P100), two_99(P99);
    // Both powers are exact floats, so the quotient is exactly 2 and needs no tolerance.
    EXPECT_EQ(mpz_as_float(&two_100.z) / mpz_as_float(&two_99.z), 2.0f);
}

// Groups are three digits in base 10 and four in base 16, and no separator follows the sign in
// -123,456. The sign goes before the prefix. base_char sets the case of letter digits but not of
// the prefix, hence 0xDEAD_BEEF. 2**100 is 32**20, a 1 with twenty zeros.
TEST(Mpz, Text) {
    struct {
        std::string v;
        unsigned base;
        const char *prefix;
        char comma, base_char;
        const char *want;
    } cases[] = {
        {"1234567", 10, nullptr, ',', 'a', "1,234,567"},
        {"-123456", 10, nullptr, ',', 'a', "-123,456"},
        {"123", 10, nullptr, ',', 'a', "123"},
        {"3735928559", 16, "0x", '_', 'A', "0xDEAD_BEEF"},
        {"-3735928559", 16, "0x", 0, 'a', "-0xdeadbeef"},
        {"0", 16, "0x", 0, 'a', "0x0"},
        {"0", 10, nullptr, ',', 'a', "0"},
        {"5", 2, "0b", 0, 'a', "0b101"},
        {"-8", 8, "0o", 0, 'a', "-0o10"},
        {"1295", 36, nullptr, 0, 'A', "ZZ"},
        {P100, 10, nullptr, 0, 'a', P100.c_str()},
        {P100, 32, nullptr, 0, 'a', "100000000000000000000"},
    };
    for (auto &c : cases) {
        Z z(c.v);
        EXPECT_EQ(z.str(c.base, c.prefix, c.comma, c.base_char), c.want);
    }
}

TEST(Mpz, TextSizeIsAnUpperBound) {
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        Z z;
        // Lengths of 0 to 63 bytes include the empty input, which has to give zero.
        std::vector<uint8_t> bytes(rng() % 64);
        for (auto &b : bytes)
            b = (uint8_t)rng();
        mpz_set_from_bytes(&z.z, false, bytes.size(), bytes.data());
        // The sign is set directly in the struct, so the len test is needed to avoid making a
        // negative zero.
        z.z.neg = z.z.len != 0 && (rng() & 1);
        // Bases that are powers of two sit beside those that are not, since digits per bit come
        // out whole or fractional.
        for (unsigned base : {2u, 3u, 10u, 16u, 36u}) {
            const char *prefix = base == 16 ? "0x" : nullptr;
            size_t size = mpz_as_str_size(&z.z, base, prefix, ',');
            // The 16 spare bytes keep a small overrun inside the string, where the length check
            // can report it.
            std::string s(size + 16, '#');
            size_t n = mpz_as_str_inpl(&z.z, base, prefix, 'a', ',', s.data());
            // Strictly less, because size has to cover the NUL as well.
            EXPECT_LT(n, size) << "base " << base;
            EXPECT_EQ(s[n], '\0');
        }
    }
}

TEST(Mpz, FromText) {
    struct {
        const char *text;
        unsigned base;
        size_t used;
        const char *want;
    } cases[] = {
        {"1_000_000_000_000", 10, 17, "1000000000000"},
        {"123abc", 10, 3, "123"},
        {"ffG", 16, 2, "255"},
        {"FFff", 16, 4, "65535"},
        {"zZ", 36, 2, "1295"},
        {"102", 2, 2, "2"},
        {"", 10, 0, "0"},
        {"x1", 10, 0, "0"},
        {"99999999999999999999999999999999 rest", 10, 32, "99999999999999999999999999999999"},
    };
    // Reading stops at the first character that is no digit in the base, and used tells where: 102
    // in base 2 stops after 10 and gives 2. Underscores count as used, hence 17 for the first row.
    for (auto &c : cases) {
        Z z;
        size_t used = mpz_set_from_str(&z.z, c.text, strlen(c.text), false, c.base);
        EXPECT_EQ(used, c.used) << c.text;
        EXPECT_EQ(z.str(), c.want) << c.text;
    }
    Z n;
    mpz_set_from_str(&n.z, "000", 3, true, 10);
    EXPECT_EQ(n.str(), "0");
    EXPECT_FALSE(n.z.neg) << "minus zero is zero";
}

TEST(Mpz, Bytes) {
    struct {
        std::string v;
        size_t len;
        bool big, as_signed, fits;
        std::vector<uint8_t> want;
    } cases[] = {
        {"1", 2, false, false, true, {0x01, 0x00}},
        {"-1", 2, true, true, true, {0xff, 0xff}},
        {"256", 1, true, false, false, {0x00}},
        {"-128", 1, true, true, true, {0x80}},
        {"128", 1, true, true, false, {0x80}},
        {"-129", 1, true, true, false, {0x7f}},
        {"-1", 1, true, false, false, {0xff}},
        {"-32768", 2, false, true, true, {0x00, 0x80}},
        {"-65536", 3, true, true, true, {0xff, 0x00, 0x00}},
        {"0", 0, true, true, true, {}},
        {"65535", 2, true, false, true, {0xff, 0xff}},
        {"-" + P70, 10, true, true, true, {0xff, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The low bytes are written even when the value does not fit: 256 in one byte leaves 00, and
    // -129 leaves 7f. The return value alone tells the caller that something was lost.
    for (auto &c : cases) {
        Z z(c.v);
        // Prefilling with 0xaa exposes a byte that was never written, sign padding included.
        std::vector<uint8_t> buf(c.len, 0xaa);
        EXPECT_EQ(mpz_as_bytes(&z.z, c.big, c.as_signed, c.len, buf.data()), c.fits) << c.v;
        EXPECT_EQ(buf, c.want) << c.v;
    }
    const uint8_t le[] = {0x00, 0x01};
    Z z;
    mpz_set_from_bytes(&z.z, false, 2, le);
    EXPECT_EQ(z.str(), "256");
    mpz_set_from_bytes(&z.z, true, 2, le);
    EXPECT_EQ(z.str(), "1");
    // An odd count leaves the top 16-bit digit half filled: 0x010203 is 66051.
    const uint8_t odd[] = {0x01, 0x02, 0x03};
    mpz_set_from_bytes(&z.z, true, 3, odd);
    EXPECT_EQ(z.str(), "66051");

    struct {
        std::vector<uint8_t> bytes;
        bool big;
        const char *want;
    } signed_cases[] = {
        {{0xff, 0xff}, true, "-1"},
        {{0x80}, true, "-128"},
        {{0x7f}, true, "127"},
        {{0xff, 0x00, 0x00}, true, "-65536"},
        {{0x00, 0x00, 0x80}, false, "-8388608"},
        {{0x01, 0x00, 0xff}, false, "-65535"},
        {{}, true, "0"},
    };
    // The sign is the top bit of the most significant byte, which comes last in little-endian
    // order: 01 00 ff is 0xff0001, and minus 2**24 that is -65535. z is reused, so each call must
    // replace the previous value and sign.
    for (auto &c : signed_cases) {
        mpz_set_from_bytes_signed(&z.z, c.big, c.bytes.size(), c.bytes.data());
        EXPECT_EQ(z.str(), c.want);
    }
}

// An integral float hashes like the int of the same value, whatever its size.
TEST(Mpz, FloatHashMatchesIntHash) {
    struct {
        float f;
        const char *as_int;
    } cases[] = {
        {3e9f, "3000000000"},
        {-3e9f, "-3000000000"},
        {2.0f, "2"},
        {2.5f, "2"},
        {-3.7f, "-3"},
        {3.7f, "3"},
        {0.5f, "0"},
        {-0.0f, "0"},
        {1e20f, "100000002004087734272"},
        {ldexpf(1.0f, 100), P100.c_str()},
        {4294967296.0f, "4294967296"},
    };
    for (auto &c : cases) {
        Z z(c.as_int);
        EXPECT_EQ(mpz_hash_float(c.f), mpz_hash(&z.z)) << c.f;
    }
    // 3000000000 exceeds INT32_MAX, so the hash is its low 32 bits read as signed, -1294967296.
    EXPECT_EQ(mpz_hash_float(3e9f), (int32_t)3000000000u);
    // Values without an integer form get fixed hashes at the ends of the range, and NaN shares the
    // one for positive infinity.
    EXPECT_EQ(mpz_hash_float(INFINITY), INT32_MAX);
    EXPECT_EQ(mpz_hash_float(-INFINITY), INT32_MIN);
    EXPECT_EQ(mpz_hash_float(NAN), INT32_MAX);
    // Every finite float: the helper agrees with building the int and hashing it.
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        uint32_t bits = rng();
        float f;
        memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) continue;
        Z z;
        mpz_set_from_float(&z.z, f);
        ASSERT_EQ(mpz_hash_float(f), mpz_hash(&z.z)) << f;
    }
}

// Whole multiples of 2**32 drop out: 4294967301 is 2**32 + 5 and hashes to 5, and its negative to
// -5.
TEST(Mpz, IntHashIsTruncatedValue) {
    struct {
        std::string v;
        int32_t want;
    } cases[] = {{"5", 5},          {"-5", -5},          {"0", 0},
                 {"4294967301", 5}, {"-4294967301", -5}, {"1073741824", 1073741824}};
    for (auto &c : cases) {
        Z z(c.v);
        EXPECT_EQ(mpz_hash(&z.z), c.want) << c.v;
    }
}

} // namespace
