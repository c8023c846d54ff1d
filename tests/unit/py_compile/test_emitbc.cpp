// The emitter driven by hand: prelude, names, line table, cells, operand encodings, children,
// stack sizes, dead code, and jump relaxation across the short/long boundary.

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "compile_support.h"

#include "py/bc.h"
#include "py/misc.h"
#include "py/qstr.h"
#include "py/state.h"

using bytes = std::vector<uint8_t>;

// Adds nothing to CompileTest except a suite name of its own. The tests hand emit_scope a callback
// that makes the emitter calls, and then compare the bytes it produced: code includes the prelude,
// bytecode starts at the first instruction. The emitter works in passes, so a callback must make
// the same calls each time it runs and should not depend on state that it changes itself.
class EmitTest : public CompileTest {};

// Emits the shortest legal ending, a value and its return. This is the 0x51, 0x63 that closes many
// of the expected byte lists below.
static void finish(emit_t *e) {
    nb_emit_bc_load_const_tok(e, NB_TOKEN_KW_NONE);
    nb_emit_bc_return_value(e);
}

// n one-byte instructions that leave the stack as it is (one value must be on it).
static void filler(emit_t *e, size_t n) {
    // A count of zero emits nothing, which the random programs further down make use of.
    for (size_t i = 0; i < n; ++i) {
        nb_emit_bc_unary_op(e, NB_UNARY_OP_NOT);
    }
}

// Declares slots without naming them, which is enough where a test addresses them by number. n is
// a count, so using slot 200 takes n = 201. The field has 16 bits and the cast would drop anything
// above them.
static void set_locals(scope_t *s, size_t n) {
    s->num_locals = uint16_t(n);
}

TEST_F(EmitTest, MinimalCodeUnit) {
    // def f(): pass -- signature 0x00 (one state word), sizes 0x02 (n_info 1: the name only),
    // simple name index 1 (0 is the source file), then LOAD_CONST_NONE, RETURN_VALUE.
    emitted_t r = emit_scope(finish);
    EXPECT_EQ(r.code, bytes({0x00, 0x02, 0x01, 0x51, 0x63}));
    EXPECT_EQ(r.rc->kind, NB_CODE_BYTECODE);
    EXPECT_EQ(r.rc->proto_fun_indicator, 0);
    EXPECT_FALSE(r.rc->is_generator);
    // There are no jumps whose size could change between passes, so the first emit pass is already
    // final.
    EXPECT_EQ(r.emit_passes, 1);
}

// Slots 0 to 15 are added to the opcode itself: 0xb0 + slot loads and 0xc0 + slot stores. From 16
// on, the slot follows as a var-uint with the high group first and the top bit marking that more
// bytes follow: 200 = 1 * 128 + 72 becomes 0x81, 0x48.
TEST_F(EmitTest, LocalSlotsUseOneByteFormsBelowSixteen) {
    struct {
        size_t slot;
        bytes load, store;
    } cases[] = {
        {0, {0xb0}, {0xc0}},
        {15, {0xbf}, {0xcf}},
        {16, {0x24, 0x10}, {0x26, 0x10}},
        {200, {0x24, 0x81, 0x48}, {0x26, 0x81, 0x48}},
    };
    for (const auto &c : cases) {
        emitted_t r = emit_scope(
            [&](emit_t *e) {
                nb_emit_bc_load_local(e, c.slot, NB_EMIT_IDOP_LOCAL_FAST);
                nb_emit_bc_store_local(e, c.slot, NB_EMIT_IDOP_LOCAL_FAST);
                finish(e);
            },
            16, [](scope_t *s) { set_locals(s, 201); });
        bytes expect = c.load;
        expect.insert(expect.end(), c.store.begin(), c.store.end());
        expect.insert(expect.end(), {0x51, 0x63});
        EXPECT_EQ(r.bytecode, expect) << c.slot;
    }
    // Access through a cell has no one-byte form: slot 3 would fit the short range, yet it still
    // takes an opcode and an operand.
    emitted_t r = emit_scope(
        [](emit_t *e) {
            nb_emit_bc_load_local(e, 3, NB_EMIT_IDOP_LOCAL_DEREF);
            nb_emit_bc_store_local(e, 3, NB_EMIT_IDOP_LOCAL_DEREF);
            nb_emit_bc_delete_local(e, 3, NB_EMIT_IDOP_LOCAL_DEREF);
            nb_emit_bc_delete_local(e, 17, NB_EMIT_IDOP_LOCAL_FAST);
            finish(e);
        },
        16, [](scope_t *s) { set_locals(s, 20); });
    EXPECT_EQ(r.bytecode, bytes({0x25, 0x03, 0x27, 0x03, 0x29, 0x03, 0x28, 0x11, 0x51, 0x63}));
}

// Values from -16 to 47 are folded into the opcode as 0x80 + value, so -16 gives 0x70 and 47 gives
// 0xaf. Others follow 0x22 as a signed var-int, where bit 0x40 of the first byte is the sign. 64
// therefore needs two bytes, since a lone 0x40 would read as -64, while -17 fits in one as 128 -
// 17 = 0x6f.
TEST_F(EmitTest, SmallIntConstants) {
    struct {
        nb_int_t value;
        bytes insn;
    } cases[] = {
        {47, {0xaf}},
        {-16, {0x70}},
        {0, {0x80}},
        {48, {0x22, 0x30}},
        {-17, {0x22, 0x6f}},
        {64, {0x22, 0x80, 0x40}},
        {NB_SMALL_INT_MAX, {0x22, 0x83, 0xff, 0xff, 0xff, 0x7f}},
    };
    for (const auto &c : cases) {
        emitted_t r = emit_scope([&](emit_t *e) {
            nb_emit_bc_load_const_small_int(e, c.value);
            nb_emit_bc_return_value(e);
        });
        bytes expect = c.insn;
        expect.push_back(0x63);
        EXPECT_EQ(r.bytecode, expect) << c.value;
    }
}

TEST_F(EmitTest, NamesAreModuleWideIndexesInOrderOfFirstUse) {
    // 130 names are enough to carry the index past 127, where the operand grows to a second byte.
    std::vector<qstr> names;
    for (int i = 0; i < 130; ++i) {
        names.push_back(qstr_from_str(("n" + std::to_string(i)).c_str()));
    }
    emitted_t r = emit_scope([&](emit_t *e) {
        for (qstr q : names) {
            nb_emit_bc_load_global(e, q, NB_EMIT_IDOP_GLOBAL_NAME);
            nb_emit_bc_pop_top(e);
        }
        // Both names were used in the loop, so these two instructions must find the old indexes
        // and not add new ones, although the kind of access differs.
        nb_emit_bc_load_global(e, names[1], NB_EMIT_IDOP_GLOBAL_GLOBAL);
        nb_emit_bc_store_global(e, names[129], NB_EMIT_IDOP_GLOBAL_NAME);
        finish(e);
    });
    // 0 is the source file, 1 the simple name; n0 is 2, n129 is 131 (two var-uint bytes).
    bytes tail(r.bytecode.end() - 7, r.bytecode.end());
    // The seven bytes are load global with index 3, store name with index 131 (1 * 128 + 3), then
    // the usual ending.
    EXPECT_EQ(tail, bytes({0x12, 0x03, 0x16, 0x81, 0x03, 0x51, 0x63}));
    EXPECT_EQ(bytes(r.bytecode.begin(), r.bytecode.begin() + 3), bytes({0x11, 0x02, 0x59}));
}

// The setup fills in slots, flags and counts by hand, and they have to agree: the free variable
// takes slot 0 and counts as a positional argument, so num_pos_args is 2 with only one declared
// parameter, and num_locals covers all four slots. Only x is free; it is absent from the cell
// list, which holds the slots of a and c.
TEST_F(EmitTest, PreludeNamesAndCells) {
    // Slot 0 is a free variable passed first ("*"), slot 1 the parameter a, slot 2 the keyword-only
    // k; a and the local c are cells.
    qstr qa = qstr_from_str("a"), qk = qstr_from_str("k"), qc = qstr_from_str("c");
    qstr qx = qstr_from_str("x");
    emitted_t r = emit_scope(finish, 16, [&](scope_t *s) {
        bool added;
        id_info_t *x = scope_find_or_add_id(s, qx, ID_INFO_KIND_FREE, &added);
        x->local_num = 0;
        id_info_t *a = scope_find_or_add_id(s, qa, ID_INFO_KIND_CELL, &added);
        a->flags = ID_FLAG_IS_PARAM;
        a->local_num = 1;
        id_info_t *k = scope_find_or_add_id(s, qk, ID_INFO_KIND_LOCAL, &added);
        k->flags = ID_FLAG_IS_PARAM;
        k->local_num = 2;
        id_info_t *c = scope_find_or_add_id(s, qc, ID_INFO_KIND_CELL, &added);
        c->local_num = 3;
        s->num_pos_args = 2;
        s->num_kwonly_args = 1;
        s->num_locals = 4;
    });
    // The state of 5 is the four locals plus one stack place for the returned None.
    EXPECT_EQ(r.listing.substr(0, r.listing.find('\n')),
              "<lambda> args=*,a kwonly=k flags=0x00 state=5 exc=0 defs=0 cells=1,3");
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(r.code.data(), &pre);
    EXPECT_EQ(pre.n_cell, 2u);
    EXPECT_EQ(pre.n_info, 4u); // name and three argument names, no line entries
    EXPECT_EQ(pre.n_state, 5u);
    EXPECT_EQ(pre.cells[0], 1);
    EXPECT_EQ(pre.cells[1], 3);
}

TEST_F(EmitTest, LineTableRecordsOnlyIncreasingLines) {
    auto body = [](emit_t *e) {
        nb_emit_bc_set_source_line(e, 2); // offset 0: +1 line
        nb_emit_bc_load_null(e);
        nb_emit_bc_pop_top(e);
        nb_emit_bc_set_source_line(e, 2); // same line: nothing
        nb_emit_bc_set_source_line(e, 1); // back: nothing
        nb_emit_bc_load_null(e);
        nb_emit_bc_set_source_line(e, 5); // offset 3: +3 lines
        nb_emit_bc_pop_top(e);
        nb_emit_bc_set_source_line(e, 400); // offset 4: +395 lines, one long entry
        finish(e);
    };
    emitted_t r = emit_scope(body);
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode(r.code.data(), &pre);
    EXPECT_EQ(bytes(pre.line_info, pre.line_info_top), bytes({0x20, 0x63, 0x91, 0x8b}));
    const size_t expect[] = {2, 2, 2, 5, 400, 400};
    for (size_t off = 0; off < 6; ++off) {
        EXPECT_EQ(nb_bc_get_source_line(pre.line_info, pre.line_info_top, off), expect[off]);
    }
    EXPECT_EQ(r.listing.substr(r.listing.find('\n') + 1, 22), "lines 0:2 3:5 4:400\n  ");

    // Optimisation level 3 drops the table.
    NB_STATE_VM(nb_optimise_value) = 3;
    // The body makes the same set_source_line calls as before; only the optimisation level
    // differs. It has to be set before the scope is emitted. What is left in the info block is the
    // one byte for the name, where the first run had four table bytes as well.
    emitted_t r3 = emit_scope(body);
    nb_bc_prelude_decode(r3.code.data(), &pre);
    EXPECT_EQ(pre.line_info, pre.line_info_top);
    EXPECT_EQ(pre.n_info, 1u);
}

// Puts one instruction of each operand shape in a row. The child scope is created outside the
// callback, so each pass refers to the same child and it keeps number 0.
TEST_F(EmitTest, OperandEncodings) {
    scope_t *child = scope_new(SCOPE_LAMBDA, NB_PARSE_NODE_NULL, 0);
    emitted_t r = emit_scope([&](emit_t *e) {
        for (int i = 0; i < 6; ++i) {
            nb_emit_bc_load_null(e);
        }
        nb_emit_bc_call_function(e, 3, 1, 0); // 3 | 1 << 8 = 259
        nb_emit_bc_load_null(e);
        nb_emit_bc_load_null(e);
        nb_emit_bc_call_method(e, 1, 0, 1); // the star bitmap is on top
        nb_emit_bc_unpack_ex(e, 2, 3);      // 2 | 3 << 8 = 770
        // There is no opcode for the negated forms: each becomes the positive test followed by the
        // unary NOT, so 0xdd, 0xd3 here and 0xde, 0xd3 for the next.
        nb_emit_bc_binary_op(e, NB_BINARY_OP_NOT_IN);
        nb_emit_bc_binary_op(e, NB_BINARY_OP_IS_NOT);
        nb_emit_bc_build(e, 3, NB_EMIT_BUILD_SLICE);
        nb_emit_bc_load_null(e);
        nb_emit_bc_make_closure(e, child, 2, 0, 0);
        // The operand is the stack depth times four plus the kind of comprehension in the low two
        // bits. Depth 5 gives 0x14 for a list and 0x16 for a set; the dict's extra one makes it 6
        // * 4 + 1 = 0x19.
        nb_emit_bc_store_comp(e, SCOPE_LIST_COMP, 5);
        nb_emit_bc_load_null(e);
        nb_emit_bc_load_null(e);
        nb_emit_bc_store_comp(e, SCOPE_DICT_COMP, 5); // the key adds one
        nb_emit_bc_load_null(e);
        nb_emit_bc_store_comp(e, SCOPE_SET_COMP, 5);
        // Deletion is a store of null: a null is pushed, rotated beneath the object and stored,
        // giving 0x53, 0x5a, 0x18. The name gets index 2, the first after the source file and the
        // simple name. The subscript form below does the same with a rotation of three.
        nb_emit_bc_attr(e, NB_QSTR_append, NB_EMIT_ATTR_DELETE);
        nb_emit_bc_load_null(e);
        nb_emit_bc_load_null(e);
        nb_emit_bc_subscr(e, NB_EMIT_SUBSCR_DELETE);
        nb_emit_bc_load_const_tok(e, NB_TOKEN_KW_TRUE);
        nb_emit_bc_return_value(e);
    });
    EXPECT_EQ(r.bytecode,
              bytes({0x53, 0x53, 0x53, 0x53, 0x53, 0x53, 0x34, 0x82, 0x03, 0x53, 0x53, 0x37,
                     0x01, 0x31, 0x86, 0x02, 0xdd, 0xd3, 0xde, 0xd3, 0x2e, 0x03, 0x53, 0x20,
                     0x00, 0x02, 0x2f, 0x14, 0x53, 0x53, 0x2f, 0x19, 0x53, 0x2f, 0x16, 0x53,
                     0x5a, 0x18, 0x02, 0x53, 0x53, 0x53, 0x5b, 0x56, 0x52, 0x63}));
}

// Children are numbered in the order in which they are first made. The one without defaults uses
// opcode 0x32; the one with a default uses 0x33, with the two nulls before it standing in for its
// default values.
TEST_F(EmitTest, ChildrenAreNumberedAndRecorded) {
    scope_t *c0 = scope_new(SCOPE_LAMBDA, NB_PARSE_NODE_NULL, 0);
    scope_t *c1 = scope_new(SCOPE_LAMBDA, NB_PARSE_NODE_NULL, 0);
    emitted_t r = emit_scope([&](emit_t *e) {
        nb_emit_bc_make_function(e, c0, 0, 0);
        nb_emit_bc_load_null(e);
        nb_emit_bc_load_null(e);
        nb_emit_bc_make_function(e, c1, 1, 0);
        nb_emit_bc_pop_top(e);
        nb_emit_bc_return_value(e);
    });
    EXPECT_EQ(r.bytecode, bytes({0x32, 0x00, 0x53, 0x53, 0x33, 0x01, 0x59, 0x63}));
    // An ASSERT, because the lines below index this array.
    ASSERT_NE(r.rc->children, nullptr);
    EXPECT_EQ(r.rc->children[0], c0->raw_code);
    EXPECT_EQ(r.rc->children[1], c1->raw_code);
    EXPECT_EQ(c0->raw_code->kind, NB_CODE_RESERVED); // filled when its own code is emitted
}

// The state size is the locals plus the deepest stack: 3 locals and 5 values pushed before the
// tuple is built make 8, even though only one value is left at the return.
TEST_F(EmitTest, StackSizeIsTheDeepestPoint) {
    auto header = [](const emitted_t &r) { return r.listing.substr(0, r.listing.find('\n')); };
    emitted_t r = emit_scope(
        [](emit_t *e) {
            for (int i = 0; i < 5; ++i) {
                nb_emit_bc_load_null(e);
            }
            nb_emit_bc_build(e, 5, NB_EMIT_BUILD_TUPLE);
            nb_emit_bc_return_value(e);
        },
        16, [](scope_t *s) { set_locals(s, 3); });
    EXPECT_EQ(header(r), "<lambda> args=- kwonly=- flags=0x00 state=8 exc=0 defs=0 cells=-");
    // The shift binds tighter than the mask, so this takes the four bits above the lowest three.
    // Storing one less than the size lets those bits cover 1 to 16.
    EXPECT_EQ(r.rc->fun_data[0] >> 3 & 0xf, 7); // n_state - 1 in the first byte

    // An unwind jump pushes its destination while it runs.
    emitted_t u = emit_scope([](emit_t *e) {
        nb_emit_bc_label_assign(e, 0);
        nb_emit_bc_unwind_jump(e, 0, 1);
        finish(e);
    });
    EXPECT_EQ(header(u), "<lambda> args=- kwonly=- flags=0x00 state=1 exc=0 defs=0 cells=-");
    // Short signed offsets are stored with 0x40 added, so 0x3d means -3. They count from the end
    // of the whole instruction, the unwind count byte included, which leads back to offset 0. The
    // ending emitted after the jump is dead and leaves no bytes.
    EXPECT_EQ(u.bytecode, bytes({0x40, 0x3d, 0x01}));
}

TEST_F(EmitTest, DeadCodeIsNotWritten) {
    emitted_t r = emit_scope([](emit_t *e) {
        nb_emit_bc_load_null(e);
        nb_emit_bc_return_value(e);
        EXPECT_TRUE(nb_emit_bc_is_suppressed(e));
        nb_emit_bc_load_null(e); // dead: not written, but counted on the stack
        nb_emit_bc_pop_top(e);
        nb_emit_bc_jump(e, 0);
        // Assigning a label makes the code live again, even though the only jump to this one was
        // itself dead. The emitter does not track whether a label is really reached.
        nb_emit_bc_label_assign(e, 0);
        EXPECT_FALSE(nb_emit_bc_is_suppressed(e));
        finish(e);
    });
    EXPECT_EQ(r.bytecode, bytes({0x53, 0x63, 0x51, 0x63}));
}

TEST_F(EmitTest, UnwindJumpForms) {
    emitted_t r = emit_scope([](emit_t *e) {
        nb_emit_bc_label_assign(e, 0);
        nb_emit_bc_unwind_jump(e, 1 | NB_EMIT_BREAK_FROM_FOR, 2); // count 2, for-loop bit
        // No jump targets labels 2 and 3. They are here because an unconditional jump makes what
        // follows dead, and without a label the next form would not be written.
        nb_emit_bc_label_assign(e, 2);
        nb_emit_bc_unwind_jump(e, 1 | NB_EMIT_BREAK_FROM_FOR, 0); // pops the iterator slots
        nb_emit_bc_label_assign(e, 3);
        nb_emit_bc_unwind_jump(e, 0, 0); // a plain jump
        nb_emit_bc_label_assign(e, 1);
        finish(e);
    });
    // The first form ends at offset 3, and 0x48 - 0x40 = 8 takes it to label 1 at offset 11; its
    // 0x82 is the count 2 plus the for-loop bit. With nothing to unwind, the second form pops the
    // iterator's four slots itself and then uses a plain jump. The third is a plain jump back by
    // 11.
    EXPECT_EQ(r.bytecode, bytes({0x40, 0x48, 0x82, 0x59, 0x59, 0x59, 0x59, 0x42, 0x42, 0x42, 0x35,
                                 0x51, 0x63}));
}

// with_cleanup pushes None and then assigns label 0 itself, which is why no label_assign for it
// appears here. The offset of the with setup skips the pop and that None: 3 + 2 = 5, where 0x5c
// stands. These jumps only go forward, so their offsets are stored without the 0x40 bias, and the
// last one may be 0.
TEST_F(EmitTest, BlocksAndWithCleanup) {
    emitted_t r = emit_scope([](emit_t *e) {
        nb_emit_bc_load_null(e);
        nb_emit_bc_setup_block(e, 0, NB_EMIT_SETUP_BLOCK_WITH);
        nb_emit_bc_pop_top(e);
        nb_emit_bc_with_cleanup(e, 0);
        nb_emit_bc_end_finally(e);
        nb_emit_bc_setup_block(e, 1, NB_EMIT_SETUP_BLOCK_EXCEPT);
        nb_emit_bc_pop_except_jump(e, 2);
        nb_emit_bc_label_assign(e, 1);
        nb_emit_bc_setup_block(e, 2, NB_EMIT_SETUP_BLOCK_FINALLY);
        nb_emit_bc_label_assign(e, 2);
        finish(e);
    });
    EXPECT_EQ(r.bytecode, bytes({0x53, 0x47, 0x02, 0x59, 0x51, 0x5c, 0x5d, 0x48, 0x02, 0x4a, 0x02,
                                 0x49, 0x00, 0x51, 0x63}));
}

// ---- Jump relaxation ----------------------------------------------------------------------------

struct boundary_case_t {
    const char *name;
    bool backward;
    // Chooses the instruction for the forward case. The backward case always uses the signed jump
    // and does not look at this.
    bool is_signed;
    // Number of one-byte instructions between the jump and its label, the value that moves the
    // offset over the boundary.
    size_t filler;
    bytes jump; // the jump instruction (without the value pushed before it)
};

// One row for each side of each boundary; the program itself is built in the test from the row's
// flags.
class JumpBoundary : public EmitTest, public ::testing::WithParamInterface<boundary_case_t> {};

TEST_P(JumpBoundary, ShortWhileTheOffsetFits) {
    const boundary_case_t &c = GetParam();
    emitted_t r = emit_scope([&](emit_t *e) {
        // This value stays on the stack beneath the jump's own operand, so that the filler has
        // something to work on and the return has something to give back.
        nb_emit_bc_load_null(e);
        if (c.backward) {
            nb_emit_bc_label_assign(e, 0);
            filler(e, c.filler);
            nb_emit_bc_load_null(e);
            nb_emit_bc_pop_jump_if(e, true, 0);
        } else {
            nb_emit_bc_load_null(e);
            if (c.is_signed) {
                nb_emit_bc_pop_jump_if(e, true, 0);
            } else {
                nb_emit_bc_jump_if_or_pop(e, true, 0);
                // When the jump is not taken it pops its operand, and when it is taken the operand
                // stays. Pushing one here gives both paths the same depth at the label.
                nb_emit_bc_load_null(e);
            }
            filler(e, c.filler);
            nb_emit_bc_label_assign(e, 0);
        }
        nb_emit_bc_return_value(e);
    });
    // Offset of the jump: after two pushed values going forward; going backward, after one value,
    // the filler and the condition.
    size_t at = c.backward ? 1 + c.filler + 1 : 2;
    EXPECT_EQ(bytes(r.bytecode.begin() + at, r.bytecode.begin() + at + c.jump.size()), c.jump);
}

// Short signed offsets are stored plus 0x40, so -64 is 0x00 and 63 is 0x7f. The long form holds
// the low seven bits with the top bit set, then eight more bits, biased by 0x4000: 0xbe, 0x7f is
// 62 + 127 * 128 - 16384 = -66. There is no case for -65, because going long also moves the end of
// the jump one byte further from its target. Unsigned offsets have no bias, so 0x80, 0x01 is 128.
INSTANTIATE_TEST_SUITE_P(
    Emit, JumpBoundary,
    ::testing::Values(
        // back to the filler's start: offset -(filler + 1 + 2) short, -(filler + 1 + 3) long
        boundary_case_t{"back_short_m64", true, true, 61, {0x43, 0x00}},
        boundary_case_t{"back_long_m66", true, true, 62, {0x43, 0xbe, 0x7f}},
        boundary_case_t{"fwd_signed_short_63", false, true, 63, {0x43, 0x7f}},
        boundary_case_t{"fwd_signed_long_64", false, true, 64, {0x43, 0xc0, 0x80}},
        // the unsigned jump skips the value pushed after it too
        boundary_case_t{"fwd_unsigned_short_127", false, false, 126, {0x45, 0x7f}},
        boundary_case_t{"fwd_unsigned_long_128", false, false, 127, {0x45, 0x80, 0x01}}),
    case_name);

TEST_F(EmitTest, ShorterJumpsLetOtherJumpsShrinkInLaterPasses) {
    // A jumps over B and 61 bytes. Counting B long, A's offset would be 64 (too far); once B is
    // short (code-size pass) A fits in the first emit pass, and a second one writes the final
    // offsets.
    emitted_t r = emit_scope([](emit_t *e) {
        nb_emit_bc_load_null(e);
        nb_emit_bc_pop_jump_if(e, true, 0); // A
        nb_emit_bc_load_null(e);
        nb_emit_bc_pop_jump_if(e, true, 1); // B
        filler(e, 59);
        nb_emit_bc_load_null(e);
        nb_emit_bc_label_assign(e, 1);
        nb_emit_bc_label_assign(e, 0);
        nb_emit_bc_return_value(e);
    });
    // Compare the single pass of code without jumps: a pass in which some jump gets shorter moves
    // the labels behind it, so the offsets written in that pass cannot be kept.
    EXPECT_EQ(r.emit_passes, 2);
    // A passes over one load, the two bytes of B, 59 fillers and one more load, 63 in all and the
    // farthest a short jump goes. B passes over the last 60 of them.
    EXPECT_EQ(bytes(r.bytecode.begin(), r.bytecode.begin() + 6),
              bytes({0x53, 0x43, 0x40 + 63, 0x53, 0x43, 0x40 + 60}));
}

// Random programs of conditional jumps (forward and backward) and filler: every jump must land on
// its label's final offset, whatever the relaxation did.
TEST_F(EmitTest, RelaxedJumpsAlwaysLandOnTheirLabels) {
    // A fixed seed makes every run build the same programs with a given standard library, so the
    // round number in a failure is enough to find the program again.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        struct item_t {
            int kind; // 0 label, 1 jump, 2 filler
            // The label number for a label or a jump, and the number of bytes for filler.
            size_t arg;
        };
        const size_t n_labels = 1 + rng() % 8;
        std::vector<item_t> items;
        std::vector<size_t> order(n_labels);
        for (size_t l = 0; l < n_labels; ++l) {
            order[l] = l;
        }
        // Labels are placed in shuffled order, so a label's number says nothing about where it
        // lies in the code.
        std::shuffle(order.begin(), order.end(), rng);
        size_t next_label = 0;
        size_t n_items = 4 + rng() % 30;
        for (size_t i = 0; i < n_items; ++i) {
            int kind = int(rng() % 3);
            // Each label is placed exactly once. When all of them are used up, this kind falls
            // through to filler.
            if (kind == 0 && next_label < n_labels) {
                items.push_back({0, order[next_label++]});
            } else if (kind == 1) {
                items.push_back({1, rng() % n_labels});
            } else {
                items.push_back({2, size_t(rng() % 40)});
            }
        }
        // Jumps may name a label that was not placed yet, so the remaining ones go at the end and
        // no jump is left without a target.
        while (next_label < n_labels) {
            items.push_back({0, order[next_label++]});
        }
        emitted_t r = emit_scope(
            [&](emit_t *e) {
                nb_emit_bc_load_null(e);
                for (const item_t &it : items) {
                    if (it.kind == 0) {
                        nb_emit_bc_label_assign(e, it.arg);
                    } else if (it.kind == 1) {
                        // Each jump consumes a value of its own, so the depth is the same whether
                        // or not it is taken, and programs can be put together in any order.
                        nb_emit_bc_load_null(e);
                        nb_emit_bc_pop_jump_if(e, true, it.arg);
                    } else {
                        filler(e, it.arg);
                    }
                }
                nb_emit_bc_return_value(e);
            },
            n_labels);
        // Walk the code in item order: label offsets, then each jump's target.
        std::vector<size_t> label_at(n_labels);
        std::vector<std::pair<size_t, size_t>> jumps; // (offset of the jump, label)
        // Starts after the value that the program pushes first.
        size_t off = 1;
        for (const item_t &it : items) {
            if (it.kind == 0) {
                label_at[it.arg] = off;
            } else if (it.kind == 1) {
                off += 1;
                jumps.push_back({off, it.arg});
                // The size comes from the emitted bytes, since only they tell whether this jump
                // ended up short or long. The jump is kept for later because a forward label has
                // no offset yet.
                off += nb_bc_opcode_size(r.bytecode.data() + off);
            } else {
                off += it.arg;
            }
        }
        // The one byte left over is the return. If the walk went out of step, the offsets
        // collected above would be meaningless, so the test stops here before decoding at them.
        ASSERT_EQ(off + 1, r.bytecode.size()) << "round " << round;
        for (auto [at, label] : jumps) {
            const uint8_t *p = r.bytecode.data() + at;
            ASSERT_EQ(*p, NB_BC_POP_JUMP_IF_TRUE) << "round " << round;
            ++p;
            // Decoding moves p past the operand, and the offset counts from there. The sum below
            // is done in signed 32-bit so that a negative offset works before the result is
            // converted.
            int32_t rel = nb_decode_jump(&p, true);
            ASSERT_EQ(size_t(int32_t(p - r.bytecode.data()) + rel), label_at[label])
                << "round " << round << " jump at " << at;
        }
    }
}

TEST_F(EmitTest, JumpBeyondTheLongFormIsBytecodeOverflow) {
    auto back_jump_over = [](size_t n) {
        // The inner lambda copies n, because the outer call has returned by the time emit_scope
        // runs it.
        return [n](emit_t *e) {
            nb_emit_bc_load_null(e);
            nb_emit_bc_label_assign(e, 0);
            filler(e, n);
            nb_emit_bc_load_null(e);
            nb_emit_bc_pop_jump_if(e, true, 0);
            nb_emit_bc_return_value(e);
        };
    };
    // Offset -(n + 1 + 3): -16384 is the farthest back the long form reaches.
    raised_t ok = catch_raise([&] { emit_scope(back_jump_over(16380)); });
    EXPECT_EQ(ok.type, "");
    // One more filler byte makes the offset -16385. The emitter raises here and does not write a
    // truncated offset that would jump to the wrong place.
    raised_t r = catch_raise([&] { emit_scope(back_jump_over(16381)); });
    EXPECT_EQ(r.type, "RuntimeError");
    EXPECT_EQ(r.message, "bytecode overflow");

    raised_t fwd = catch_raise([&] {
        emit_scope([](emit_t *e) {
            nb_emit_bc_load_null(e);
            nb_emit_bc_load_null(e);
            nb_emit_bc_jump_if_or_pop(e, false, 0);
            // An unsigned long offset has 7 + 8 = 15 bits and ends at 32767, twice the reach of
            // the signed one, so going past it takes a larger filler.
            filler(e, 40000);
            nb_emit_bc_label_assign(e, 0);
            nb_emit_bc_return_value(e);
        });
    });
    EXPECT_EQ(fwd.message, "bytecode overflow");
}

// ---- Constants ---------------------------------------------------------------------------------

TEST_F(EmitTest, StrictlyEqualConstantsShareAnIndex) {
    // Used without an emitter: all zeros is an empty constant table, and each call below either
    // returns the index of an equal entry or appends a new one.
    nb_emit_common_t ec;
    memset(&ec, 0, sizeof(ec));
    nb_obj_t pair1_items[] = {nb_obj_new_small_int(1), nb_obj_new_float(2.0f)};
    nb_obj_t pair2_items[] = {nb_obj_new_small_int(1), nb_obj_new_float(2.0f)};
    nb_obj_t pair3_items[] = {nb_obj_new_small_int(1), nb_obj_new_float(-0.0f)};
    nb_obj_t pair1 = nb_obj_new_tuple(2, pair1_items);
    nb_obj_t pair2 = nb_obj_new_tuple(2, pair2_items);
    nb_obj_t pair3 = nb_obj_new_tuple(2, pair3_items);
    // Shares its first item with the pairs but is shorter, so a comparison that looked only at the
    // common items would wrongly merge them.
    nb_obj_t one = nb_obj_new_tuple(1, pair1_items);

    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, nb_obj_new_float(1.5f)), 0u);
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, nb_obj_new_float(0.0f)), 1u);
    // The two zeros compare equal as numbers. Sharing one entry would make the program lose the
    // sign, so the comparison has to be stricter than ==.
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, nb_obj_new_float(-0.0f)), 2u);
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, nb_obj_new_float(1.5f)), 0u);
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, pair1), 3u);
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, pair2), 3u); // equal structure
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, pair3), 4u); // -0.0 inside
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, one), 5u);
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, nb_const_ellipsis), 6u);
    EXPECT_EQ(nb_emit_bc_use_const_obj(&ec, nb_const_ellipsis), 6u);
    // Ten calls, seven entries: the second 1.5, the second equal pair and the second ellipsis
    // added nothing.
    EXPECT_EQ(ec.const_obj_len, 7u);
}
