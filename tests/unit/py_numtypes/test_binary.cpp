// The binary packing layer: item sizes and alignment per mode, integer byte order and sign
// extension, half floats, one-item reads and writes with their range checks, array items.

#include "num_support.h"

#include <cmath>
#include <cstring>

#include "py/binary.h"
#include "py/objint.h"

namespace {

class BinaryTest : public NumTest {};

TEST_F(BinaryTest, SizesAndAlignment) {
    // In mode '@' an item is aligned to its own size, while '<' and '>' give the same sizes with
    // an alignment of 1, meaning no padding.
    struct {
        char mode, code;
        size_t size, align;
    } cases[] = {
        {'@', 'b', 1, 1}, {'@', 'B', 1, 1}, {'@', 'x', 1, 1}, {'@', NB_BYTEARRAY_TYPECODE, 1, 1},
        {'@', 'h', 2, 2}, {'@', 'e', 2, 2}, {'@', 'i', 4, 4}, {'@', 'L', 4, 4},
        {'@', 'f', 4, 4}, {'@', 'q', 8, 8}, {'@', 'd', 8, 8}, {'<', 'i', 4, 1},
        {'>', 'Q', 8, 1}, {'<', 'e', 2, 1},
    };
    for (const auto &c : cases) {
        // Zero is not a valid alignment, so a call that left the output unset would fail the check
        // below.
        size_t align = 0;
        EXPECT_EQ(nb_binary_get_size(c.mode, c.code, &align), c.size) << c.mode << c.code;
        EXPECT_EQ(align, c.align) << c.mode << c.code;
    }
    // The bytearray typecode is known in mode '@' but not in '<'. The '=' and '!' rows use the
    // valid code 'i', so it is the mode that is refused.
    for (auto bad : {std::pair<char, char>{'<', NB_BYTEARRAY_TYPECODE},
                     {'@', 'z'},
                     {'=', 'i'},
                     {'!', 'i'},
                     {'@', 's'}}) {
        EXPECT_EQ(raised([&] { nb_binary_get_size(bad.first, bad.second, nullptr); }),
                  "ValueError: bad typecode")
            << bad.first << bad.second;
    }
}

TEST_F(BinaryTest, IntegersInBothOrders) {
    // The same bytes serve every read. The first two are 0xfffe in little-endian order, -2 when
    // signed, and 0xfeff in big-endian order, -257 when signed.
    const uint8_t b[] = {0xfe, 0xff, 0x01, 0x80};
    EXPECT_EQ(nb_binary_get_int(2, true, false, b), -2);
    EXPECT_EQ(nb_binary_get_int(2, false, false, b), 0xfffe);
    EXPECT_EQ(nb_binary_get_int(2, true, true, b), -257);
    EXPECT_EQ(nb_binary_get_int(4, true, false, b), int32_t(0x8001fffe));
    EXPECT_EQ(nb_binary_get_int(4, false, true, b), 0xfeff0180);
    // The buffer is one byte longer than the first write, so a fourth byte that changed would
    // reveal an overrun. The second write covers two bytes and must leave the 0x56 in place.
    uint8_t out[4] = {};
    nb_binary_set_int(3, true, out, 0x123456);
    EXPECT_EQ(memcmp(out, "\x12\x34\x56\x00", 4), 0);
    nb_binary_set_int(2, false, out, 0xabcd);
    EXPECT_EQ(memcmp(out, "\xcd\xab\x56\x00", 4), 0);
}

// Values below 2^-14 are stored as multiples of 2^-24, and the table shows ties going up: 2^-25 is
// half a unit and gives 1, 0x1.4p-23 is 2.5 units and gives 3. At the top, 65520 lies midway
// between 65504, the largest finite half, and 65536, and becomes infinity.
TEST_F(BinaryTest, HalfFloats) {
    struct {
        float f;
        uint16_t half;
        bool exact; // the half reads back as f
    } cases[] = {
        {1.0f, 0x3c00, true},          {-2.5f, 0xc100, true},     {65504.0f, 0x7bff, true},
        {65536.0f, 0x7c00, false},     {65520.0f, 0x7c00, false}, {INFINITY, 0x7c00, true},
        {-INFINITY, 0xfc00, true},     {0x1p-24f, 0x0001, true},  {0x1p-14f, 0x0400, true},
        {0x1p-15f, 0x0200, true},      {1e-9f, 0x0000, false},    {-1e-9f, 0x8000, false},
        {-0.0f, 0x8000, true},         {0x1p-25f, 0x0001, false}, {0x1.8p-25f, 0x0001, false},
        {0x1.4p-23f, 0x0003, false},   {0.1f, 0x2e66, false},     {1e-40f, 0x0000, false},
        {0x1.ffcp-15f, 0x0400, false}, // the carry out of a subnormal makes the smallest normal
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nb_binary_float_to_half(c.f), c.half) << c.f;
        // Rounded or overflowed values cannot come back unchanged, so the way back is checked for
        // exact cases.
        if (c.exact) {
            float back = nb_binary_half_to_float(c.half);
            EXPECT_EQ(back, c.f) << c.half;
            // -0.0 equals 0.0 in a comparison, so a lost sign would pass the line above unnoticed.
            EXPECT_EQ(std::signbit(back), std::signbit(c.f)) << c.half;
        }
    }
    // NaN is unequal to itself, so it is tested by kind, and its bit pattern is left open.
    EXPECT_TRUE(std::isnan(nb_binary_half_to_float(nb_binary_float_to_half(NAN))));
    // 0x03ff is 1023 units of 2^-24, one unit below the smallest normal half, 0x0400.
    EXPECT_EQ(nb_binary_half_to_float(0x03ff), 0x1.ff8p-15f); // largest subnormal
}

// Packs value with mode/code into a zeroed 16-byte buffer at offset `at`; returns the bytes
// written and the offset after the item.
std::string pack(char mode, char code, nb_obj_t value, size_t at, size_t *end) {
    // Zeroing makes padding bytes predictable in the expected strings. Offset, padding and item
    // together must fit in 16 bytes; the 8-byte item at offset 3 is aligned to 8 and ends exactly
    // there.
    uint8_t buf[16] = {};
    uint8_t *p = buf + at;
    // buf is passed next to p because alignment is measured from the buffer's start, not from the
    // machine address. The call moves p past both padding and item.
    nb_binary_set_val(mode, code, value, buf, &p);
    *end = size_t(p - buf);
    return std::string(reinterpret_cast<char *>(buf), *end);
}

// The offset matters in native mode: a 4-byte item asked for at offset 1 is written at 4 and ends
// at 8, while in mode '<' it is written at 1 and ends at 5.
TEST_F(BinaryTest, OneItemRoundTrips) {
    struct {
        char mode, code;
        nb_obj_t value;
        size_t at;
        std::string bytes; // from the buffer start to the item's end
        const char *back;
    } cases[] = {
        {'<', 'h', I(-2), 0, "\xfe\xff", "-2"},
        {'>', 'H', I(1), 0, std::string("\x00\x01", 2), "1"},
        {'@', 'i', I(2), 1, std::string("\0\0\0\0\x02\0\0\0", 8), "2"}, // aligned to 4
        {'<', 'i', I(2), 1, std::string("\0\x02\0\0\0", 5), "2"},       // standard: no alignment
        {'<', 'I', Z("4294967295"), 0, "\xff\xff\xff\xff", "4294967295"},
        {'>', 'q', I(-1), 0, "\xff\xff\xff\xff\xff\xff\xff\xff", "-1"},
        {'<', 'Q', Z("18446744073709551615"), 0, std::string(8, '\xff'), "18446744073709551615"},
        {'<', 'q', Z("-9223372036854775808"), 0, std::string(7, '\0') + "\x80",
         "-9223372036854775808"},
        {'>', 'd', F(1.0f), 0, std::string("\x3f\xf0\0\0\0\0\0\0", 8), "1.0"},
        {'<', 'd', F(-2.5f), 0, std::string("\0\0\0\0\0\0\x04\xc0", 8), "-2.5"},
        {'<', 'f', I(1), 0, std::string("\0\0\x80\x3f", 4), "1.0"},
        {'>', 'e', F(65504.0f), 0, "\x7b\xff", "65504.0"},
        {'@', 'e', F(1.0f), 1, std::string("\0\0\x00\x3c", 4), "1.0"},
        {'@', 'q', I(5), 3, std::string("\0\0\0\0\0\0\0\0\x05\0\0\0\0\0\0\0", 16), "5"},
        {'@', 'B', nb_const_true, 0, "\x01", "1"},
    };
    for (const auto &c : cases) {
        size_t end;
        EXPECT_EQ(pack(c.mode, c.code, c.value, c.at, &end), c.bytes) << c.mode << c.code;
        // Reading starts from the expected bytes, not from what pack() wrote, so an error made
        // alike in writing and reading cannot cancel itself out.
        const uint8_t *base = reinterpret_cast<const uint8_t *>(c.bytes.data());
        const uint8_t *p = base + c.at;
        EXPECT_EQ(repr(nb_binary_get_val(c.mode, c.code, base, &p)), c.back) << c.mode << c.code;
        // The reader must skip the same padding as the writer and stop at the same offset, or
        // items read in sequence would drift apart.
        EXPECT_EQ(size_t(p - base), end) << c.mode << c.code;
    }
}

// The integer cases sit just outside the range: -129 and 128 for a signed byte, 2^31 for four
// signed bytes, 2^63 and 2^64 for eight. The last two rows show that a wrong type is a TypeError,
// not an overflow.
TEST_F(BinaryTest, RangeAndTypeErrors) {
    struct {
        char code;
        nb_obj_t value;
        const char *want;
    } cases[] = {
        {'B', I(256), "OverflowError: value must fit in 1 byte(s)"},
        {'b', I(-129), "OverflowError: value must fit in 1 byte(s)"},
        {'b', I(128), "OverflowError: value must fit in 1 byte(s)"},
        {'H', I(-1), "OverflowError: value must fit in 2 byte(s)"},
        {'I', I(-1), "OverflowError: value must fit in 4 byte(s)"},
        {'i', Z("2147483648"), "OverflowError: value must fit in 4 byte(s)"},
        {'Q', Z("18446744073709551616"), "OverflowError: value must fit in 8 byte(s)"},
        {'Q', I(-1), "OverflowError: value must fit in 8 byte(s)"},
        {'q', Z("9223372036854775808"), "OverflowError: value must fit in 8 byte(s)"},
        {'b', F(1.5f), "TypeError: can't convert float to int"},
        {'f', S("x"), "TypeError: can't convert str to float"},
    };
    for (const auto &c : cases) {
        uint8_t buf[8] = {};
        uint8_t *p = buf;
        EXPECT_EQ(raised([&] { nb_binary_set_val('<', c.code, c.value, buf, &p); }), c.want)
            << c.code;
        // A rejected value leaves the write position alone, so the caller's offset still marks the
        // end of the last good item.
        EXPECT_EQ(p, buf) << c.code; // nothing advanced
    }
}

TEST_F(BinaryTest, ArrayItems) {
    // Sixteen bytes hold two items of the widest codes, which is why the loop stays with indexes 0
    // and 1.
    uint8_t items[16] = {};
    const char *codes = "bBhHiIlLqQfde";
    for (const char *c = codes; *c; ++c) {
        memset(items, 0, sizeof(items));
        nb_binary_set_val_array(*c, items, 1, I(100));
        EXPECT_EQ(repr(nb_binary_get_val_array(*c, items, 1)), strchr("fde", *c) ? "100.0" : "100")
            << *c;
        // Index 0 must still be zero after the write to index 1, which shows that the index was
        // scaled by the item size.
        EXPECT_EQ(repr(nb_binary_get_val_array(*c, items, 0)), strchr("fde", *c) ? "0.0" : "0");
        // This setter takes a plain C integer and does not reject -1 for unsigned codes: the low
        // bytes are stored, so 'B' reads back 255. The object setter checked below raises for a
        // value out of range.
        nb_binary_set_val_array_from_int(*c, items, 0, -1);
        // Upper-case codes in this list are the unsigned ones. 'I' and 'L' are both four bytes
        // wide and share the last branch, 4294967295.
        bool is_unsigned = *c >= 'A' && *c <= 'Z';
        EXPECT_EQ(repr(nb_binary_get_val_array(*c, items, 0)), strchr("fde", *c) ? "-1.0"
                                                               : !is_unsigned    ? "-1"
                                                               : *c == 'B'       ? "255"
                                                               : *c == 'H'       ? "65535"
                                                               : *c == 'Q' ? "18446744073709551615"
                                                                           : "4294967295")
            << *c;
    }
    // The bytearray typecode reads its byte as unsigned, so 0xff is 255 and not -1.
    EXPECT_EQ(repr(nb_binary_get_val_array(NB_BYTEARRAY_TYPECODE, "\xff", 0)), "255");
    // An unknown code yields 0 here, whereas nb_binary_get_size raises for it, so a caller cannot
    // rely on this read to detect a bad code.
    EXPECT_EQ(repr(nb_binary_get_val_array('z', items, 0)), "0");
    EXPECT_EQ(raised([&] { nb_binary_set_val_array('B', items, 0, I(256)); }),
              "OverflowError: value must fit in 1 byte(s)");
    EXPECT_EQ(raised([&] { nb_binary_set_val_array('H', items, 0, F(1.0f)); }),
              "TypeError: can't convert float to int");
    // Items are accessed bytewise: an odd address is fine.
    nb_binary_set_val_array('i', items + 1, 0, I(-5));
    EXPECT_EQ(repr(nb_binary_get_val_array('i', items + 1, 0)), "-5");
}

} // namespace
