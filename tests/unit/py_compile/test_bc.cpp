// The bytecode format's encodings: var-ints, the prelude, the line-number table, the opcode
// table and instruction sizes.

#include <cstring>
#include <vector>

#include "compile_support.h"

#include "py/bc.h"

using bytes = std::vector<uint8_t>;

// Checks the bytecode format's encoders and decoders against each other and against bytes written
// out by hand. encode_uint, encode_sint and line_step collect an encoder's output in a vector,
// which the tests compare with the expected bytes and then hand to the matching decoder. Decoders
// that advance a pointer must also stop exactly at the end of the encoding, since the next field
// starts there. The opcode tests query the static tables for format, name, stack effect and size.
// None of this uses the interpreter fixture.
static bytes encode_uint(size_t v) {
    bytes out;
    nb_encode_uint(
        &out,
        [](void *env, size_t n) {
            bytes *b = static_cast<bytes *>(env);
            // The encoder gets the address of the n new bytes at the end. A later resize may move
            // the vector, so they must be written before more are asked for.
            b->resize(b->size() + n);
            return b->data() + b->size() - n;
        },
        v);
    return out;
}

static bytes encode_sint(int32_t v) {
    // Seven bits go in each byte, so five bytes hold any 32-bit value and eight are enough.
    uint8_t buf[8];
    size_t n = nb_encode_sint(buf, v);
    return bytes(buf, buf + n);
}

struct uint_case_t {
    const char *name;
    size_t value;
    bytes encoded;
};

class UintEncoding : public ::testing::TestWithParam<uint_case_t> {};

// Groups of seven bits, highest first, with bit 7 set on each byte but the last: 128 is 1 * 128 +
// 0, hence 0x81 0x00. The length function, the decoder that returns only the value and the one
// that only skips must agree with the pair.
TEST_P(UintEncoding, ShortestBigEndianForm) {
    const uint_case_t &c = GetParam();
    EXPECT_EQ(encode_uint(c.value), c.encoded);
    EXPECT_EQ(nb_encode_uint_len(c.value), c.encoded.size());
    const uint8_t *p = c.encoded.data();
    EXPECT_EQ(nb_decode_uint(&p), c.value);
    EXPECT_EQ(p, c.encoded.data() + c.encoded.size());
    EXPECT_EQ(nb_decode_uint_value(c.encoded.data()), c.value);
    EXPECT_EQ(nb_decode_uint_skip(c.encoded.data()), c.encoded.data() + c.encoded.size());
}

// The values sit on both sides of each change of length: 16383 is 127 * 128 + 127 and still fits
// two bytes, 16384 needs a third. The 32-bit maximum leaves four bits for its first group, hence
// 0x8f.
INSTANTIATE_TEST_SUITE_P(
    Bc, UintEncoding,
    ::testing::Values(uint_case_t{"zero", 0, {0x00}}, uint_case_t{"max1", 127, {0x7f}},
                      uint_case_t{"min2", 128, {0x81, 0x00}},
                      uint_case_t{"max2", 16383, {0xff, 0x7f}},
                      uint_case_t{"min3", 16384, {0x81, 0x80, 0x00}},
                      uint_case_t{"max32", 0xffffffffu, {0x8f, 0xff, 0xff, 0xff, 0x7f}}),
    case_name);

struct sint_case_t {
    const char *name;
    int32_t value;
    bytes encoded;
};

class SintEncoding : public ::testing::TestWithParam<sint_case_t> {};

// Bit 6 of the first byte is the sign and the groups are two's complement: -17 is 128 - 17 = 111 =
// 0x6f, while 63 = 0x3f has the bit clear.
TEST_P(SintEncoding, FirstGroupCarriesTheSign) {
    const sint_case_t &c = GetParam();
    EXPECT_EQ(encode_sint(c.value), c.encoded);
    const uint8_t *p = c.encoded.data();
    EXPECT_EQ(nb_decode_sint(&p), c.value);
    EXPECT_EQ(p, c.encoded.data() + c.encoded.size());
}

// One byte holds -64 to 63 and two hold -8192 to 8191. -65 is 16384 - 65 = 127 * 128 + 63, so 0xff
// 0x3f; 8192 has a group of 0x40 on top and needs a zero group before it, like 64.
INSTANTIATE_TEST_SUITE_P(
    Bc, SintEncoding,
    ::testing::Values(sint_case_t{"p48", 48, {0x30}}, sint_case_t{"m17", -17, {0x6f}},
                      sint_case_t{"p63", 63, {0x3f}}, sint_case_t{"m64", -64, {0x40}},
                      // bit 6 of 0x40 would read as a sign: a leading 0x00 group
                      sint_case_t{"p64", 64, {0x80, 0x40}}, sint_case_t{"m65", -65, {0xff, 0x3f}},
                      sint_case_t{"p8191", 8191, {0xbf, 0x7f}},
                      sint_case_t{"p8192", 8192, {0x80, 0xc0, 0x00}},
                      sint_case_t{"max_small", (1 << 30) - 1, {0x83, 0xff, 0xff, 0xff, 0x7f}},
                      sint_case_t{"min_small", -(1 << 30), {0xfc, 0x80, 0x80, 0x80, 0x00}}),
    case_name);

// The range crosses the steps from one to two bytes (64, -65) and from two to three (8192, -8193)
// on both sides of zero. ASSERT ends the loop at the first wrong value instead of reporting
// thousands.
TEST(BcSint, RoundTripsEverySmallIntBoundary) {
    for (int32_t v = -70000; v <= 70000; ++v) {
        bytes b = encode_sint(v);
        const uint8_t *p = b.data();
        ASSERT_EQ(nb_decode_sint(&p), v);
        // Shortest: dropping the first group changes the value.
        if (b.size() > 1) {
            // 64 is 0x80 0x40; read from its second byte it gives -64, so the first group is
            // needed. A single byte is left out, as nothing would remain to decode.
            const uint8_t *q = b.data() + 1;
            ASSERT_NE(nb_decode_sint(&q), v) << v;
        }
    }
}

struct signature_case_t {
    const char *name;
    size_t n_state, n_exc, flags, n_pos, n_kwonly, n_def;
    bytes encoded; // empty: only the round trip is checked
};

class SignatureEncoding : public ::testing::TestWithParam<signature_case_t> {};

// Encodes the six numbers, compares the bytes where the case lists them, and decodes them again.
// Only the low five flag bits are stored, hence the mask on both comparisons of flags.
TEST_P(SignatureEncoding, RoundTrips) {
    const signature_case_t &c = GetParam();
    uint8_t buf[32];
    size_t n =
        nb_bc_encode_signature(buf, c.n_state, c.n_exc, c.flags, c.n_pos, c.n_kwonly, c.n_def);
    if (!c.encoded.empty()) {
        EXPECT_EQ(bytes(buf, buf + n), c.encoded);
    }
    const uint8_t *p = buf;
    size_t s, e, f, a, k, d;
    nb_bc_decode_signature(&p, &s, &e, &f, &a, &k, &d);
    EXPECT_EQ(p, buf + n);
    EXPECT_EQ(s, c.n_state);
    EXPECT_EQ(e, c.n_exc);
    EXPECT_EQ(f, c.flags & 0x1f);
    EXPECT_EQ(a, c.n_pos);
    EXPECT_EQ(k, c.n_kwonly);
    EXPECT_EQ(d, c.n_def);
    // The scope flags are bit 6 of every byte after the first (what the .nbc loader reads).
    size_t flags = 0;
    // For kwonly_defs bytes 3 and 4 (0xc0 and 0x40) have bit 6 set, giving 1 << 2 and 1 << 3,
    // together 0x0c.
    for (size_t i = 1; i < n; ++i) {
        flags |= size_t((buf[i] >> 6) & 1) << (i - 1);
    }
    EXPECT_EQ(flags, c.flags & 0x1f);
}

// The first byte holds n_state - 1 in bits 3 to 6, n_exc in bit 2 and n_pos in bits 0 and 1:
// two_args is 3 << 3 | 2 = 0x1a. What does not fit goes to further bytes, announced by bit 7: for
// state17 the 16 has no low bits, so 0x80 comes first and 0x10 carries the rest.
INSTANTIATE_TEST_SUITE_P(
    Bc, SignatureEncoding,
    ::testing::Values(
        // def f(): pass -- one state word, nothing else: the single byte 0x00
        signature_case_t{"minimal", 1, 0, 0, 0, 0, 0, {0x00}},
        signature_case_t{"two_args", 4, 0, 0, 2, 0, 0, {0x1a}},
        signature_case_t{"state16", 16, 1, 0, 3, 0, 0, {0x7f}},
        signature_case_t{"state17", 17, 0, 0, 0, 0, 0, {0x80, 0x10}},
        signature_case_t{"generator", 1, 0, 0x01, 0, 0, 0, {0x80, 0x40}},
        signature_case_t{"kwonly_defs", 5, 1, 0x0c, 1, 2, 1, {0xa5, 0x81, 0x88, 0xc0, 0x40}},
        signature_case_t{"all_flags", 3, 0, 0x1f, 0, 0, 0, {}},
        signature_case_t{"big", 70000, 300, 0x11, 200, 100, 50, {}}),
    case_name);

// Both numbers share each byte, low bits first: six bits of info above one bit of cell. 3 and 2
// give 3 << 1 = 0x06 with bit 7 set, then 0x01 for the second bit of cell.
TEST(BcSizes, RoundTripAndLength) {
    struct {
        size_t info, cell;
        bytes encoded;
    } cases[] = {
        {0, 0, {0x00}},        {1, 0, {0x02}},       {63, 1, {0x7f}},
        {64, 0, {0x80, 0x02}}, {3, 2, {0x86, 0x01}}, {5000, 9, {0x91, 0x9c, 0x82, 0x01}},
    };
    for (const auto &c : cases) {
        uint8_t buf[16];
        size_t n = nb_bc_encode_sizes(buf, c.info, c.cell);
        EXPECT_EQ(bytes(buf, buf + n), c.encoded) << c.info << "," << c.cell;
        const uint8_t *p = buf;
        size_t info, cell;
        nb_bc_decode_sizes(&p, &info, &cell);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(info, c.info);
        EXPECT_EQ(cell, c.cell);
    }
}

static bytes line_step(size_t b, size_t l) {
    bytes out;
    // Each call takes what it encoded off b and l, so the loop ends once both are used up; a step
    // of 0, 0 gives no bytes.
    while (b > 0 || l > 0) {
        uint8_t e[2];
        size_t n = nb_bc_encode_line_entry(e, &b, &l);
        out.insert(out.end(), e, e + n);
    }
    return out;
}

// A short entry has bytes in bits 0 to 4 and lines in bits 5 and 6, so at most 31 and 3: 4 bytes
// and 6 lines become 4 | 3 << 5 = 0x64, then 0x60 for the other three lines.
TEST(BcLineTable, StepEncodings) {
    EXPECT_EQ(line_step(0, 1), bytes({0x20}));
    EXPECT_EQ(line_step(31, 3), bytes({0x7f}));
    EXPECT_EQ(line_step(4, 6), bytes({0x64, 0x60}));
    // More than 31 bytes: byte-only entries until the rest fits.
    EXPECT_EQ(line_step(32, 1), bytes({0x1f, 0x21}));
    EXPECT_EQ(line_step(70, 2), bytes({0x1f, 0x1f, 0x48}));
    // Seven lines or more within 15 bytes: one long entry.
    EXPECT_EQ(line_step(5, 7), bytes({0x85, 0x07}));
    // A long entry sets bit 7, with bytes in the low four bits and the line count's top three bits
    // above them: 300 is 0x12c, so 0x80 | 1 << 4 | 15 = 0x9f, then 0x2c.
    EXPECT_EQ(line_step(15, 300), bytes({0x9f, 0x2c}));
    // ... but past 15 bytes short entries carry three lines each.
    EXPECT_EQ(line_step(16, 7), bytes({0x70, 0x60, 0x20}));
    // A long entry holds at most 2047 lines.
    EXPECT_EQ(line_step(0, 3000), bytes({0xf0, 0xff, 0xb0, 0xb9}));
}

TEST(BcLineTable, OffsetsMapBackToLines) {
    // Steps (bytes, lines) of an imaginary function; every instruction offset must map to the
    // line of the last step at or before it.
    const std::pair<size_t, size_t> steps[] = {{0, 2}, {3, 1}, {40, 5}, {2, 900}, {17, 8}};
    bytes table;
    for (auto [b, l] : steps) {
        bytes e = line_step(b, l);
        table.insert(table.end(), e.begin(), e.end());
    }
    // Lines count from 1 before the first step, so the marks become (0, 3), (3, 4), (43, 9), (45,
    // 909) and (62, 917).
    size_t offset = 0, line = 1;
    std::vector<std::pair<size_t, size_t>> marks; // offset where the line begins
    for (auto [b, l] : steps) {
        offset += b;
        line += l;
        marks.push_back({offset, line});
    }
    // Going past the last mark checks that its line holds for all later offsets.
    for (size_t off = 0; off < offset + 10; ++off) {
        size_t expect = 1;
        for (auto [o, l] : marks) {
            if (o <= off) {
                expect = l;
            }
        }
        EXPECT_EQ(nb_bc_get_source_line(table.data(), table.data() + table.size(), off), expect)
            << "offset " << off;
    }
}

TEST(BcOpcodes, TableMatchesTheFormat) {
    // Every byte the format leaves out is no opcode.
    const uint8_t not_opcodes[] = {0x00, 0x0f, 0x1d, 0x1f, 0x38, 0x3f, 0x41, 0x4c, 0x4f,
                                   0x60, 0x61, 0x6a, 0x6f, 0xd4, 0xd6, 0xfa, 0xff};
    for (uint8_t op : not_opcodes) {
        EXPECT_EQ(nb_bc_format(op), NB_BC_FMT_INVALID) << int(op);
        EXPECT_EQ(nb_bc_opcode_name(op), nullptr);
    }
    EXPECT_STREQ(nb_bc_opcode_name(0xb3), "LOAD_FAST_MULTI");
    EXPECT_STREQ(nb_bc_opcode_name(0x4b), "FOR_ITER");
    EXPECT_EQ(nb_bc_format(NB_BC_UNWIND_JUMP), NB_BC_FMT_JUMP_S_BYTE);
    EXPECT_EQ(nb_bc_format(NB_BC_MAKE_CLOSURE), NB_BC_FMT_CHILD_BYTE);
    EXPECT_EQ(nb_bc_format(NB_BC_SETUP_WITH), NB_BC_FMT_JUMP_U);
    EXPECT_TRUE(nb_bc_jump_is_signed(NB_BC_POP_JUMP_IF_FALSE));
    EXPECT_FALSE(nb_bc_jump_is_signed(NB_BC_JUMP_IF_TRUE_OR_POP));
}

// Call arguments pack positional count in the low byte and keyword pairs in the next. Two and one
// pop 2 + 2 values and the function and push a result, so -4; a method call has one more slot
// below its arguments, and each VAR_KW form pops one more value.
TEST(BcOpcodes, StackEffects) {
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_STORE_SUBSCR, 0), -3);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_GET_ITER_STACK, 0), 3);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_BUILD_TUPLE, 4), -3);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_BUILD_MAP, 4), 1);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_UNPACK_SEQUENCE, 3), 2);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_UNPACK_EX, 2 | (3 << 8)), 5);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_CALL_FUNCTION, 2 | (1 << 8)), -4);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_CALL_FUNCTION_VAR_KW, 2 | (1 << 8)), -5);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_CALL_METHOD, 2 | (1 << 8)), -5);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_CALL_METHOD_VAR_KW, 2 | (1 << 8)), -6);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_MAKE_CLOSURE, 3), -2);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_MAKE_CLOSURE_DEFARGS, 3), -4);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_STORE_COMP, (5 << 2) | 0), -1);
    EXPECT_EQ(nb_bc_stack_effect(NB_BC_STORE_COMP, (6 << 2) | 1), -2);
    EXPECT_EQ(nb_bc_stack_effect(0xd7 + 27, 0), -1);
    // 0x41 is not an opcode, and its effect is 0.
    EXPECT_EQ(nb_bc_stack_effect(0x41, 0), 0);
}

TEST(BcOpcodes, InstructionSizes) {
    struct {
        bytes insn;
    } cases[] = {
        {{NB_BC_LOAD_CONST_NONE}},
        {{NB_BC_LOAD_NAME, 0x81, 0x00}},
        {{NB_BC_LOAD_CONST_SMALL_INT, 0x80, 0x40}},
        {{NB_BC_MAKE_CLOSURE, 0x02, 0x03}},
        {{NB_BC_JUMP, 0x40}},
        {{NB_BC_JUMP, 0x80, 0x80}},
        {{NB_BC_UNWIND_JUMP, 0x10, 0x81}},
        {{NB_BC_UNWIND_JUMP, 0x90, 0x7f, 0x02}},
        {{NB_BC_FOR_ITER, 0x05}},
        {{0xb5}},
    };
    for (const auto &c : cases) {
        bytes b = c.insn;
        b.push_back(0xee); // what follows is not read
        // Sizes must come from the instruction's own bytes: the second UNWIND_JUMP has a two-byte
        // jump because 0x90 has bit 7 set, then one plain byte, so four in all.
        EXPECT_EQ(nb_bc_opcode_size(b.data()), c.insn.size()) << int(c.insn[0]);
    }
}

// Bit 7 of the first byte chooses two bytes, low seven bits first. Signed jumps are biased by 0x40
// or 0x4000: 0x40 is 0, 0x00 is -64, and 0x80 0x80 is 0x80 << 7 less 0x4000, again 0. Unsigned
// ones have no bias, so 0x7f is 127.
TEST(BcJumps, DecodeBothForms) {
    struct {
        uint8_t insn[3];
        bool is_signed;
        int32_t offset;
        size_t len;
    } cases[] = {
        {{0x40, 0xee}, true, 0, 1},       {{0x00, 0xee}, true, -64, 1},
        {{0x7f, 0xee}, true, 63, 1},      {{0x80, 0x80}, true, 0, 2},
        {{0x80, 0x00}, true, -0x4000, 2}, {{0x7f, 0xee}, false, 127, 1},
        {{0xff, 0xff}, false, 0x7fff, 2},
    };
    for (const auto &c : cases) {
        const uint8_t *p = c.insn;
        EXPECT_EQ(nb_decode_jump(&p, c.is_signed), c.offset);
        EXPECT_EQ(size_t(p - c.insn), c.len);
    }
}
