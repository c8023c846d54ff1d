// Unary and binary operators: small integers inline, the fall-backs through the types' slots.

#include "vm_support.h"

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"

namespace {

class OpsTest : public VmTest {};

nb_obj_t I(nb_int_t v) {
    return nb_obj_new_small_int(v);
}

// ---- Small integers -------------------------------------------------------------------------

struct SmallCase {
    nb_binary_op_t op;
    nb_int_t a, b;
    nb_int_t want;
};

// The rows sit on edges. 32768 * -32768 is -2**30, the lowest small int, so it must not be taken
// for an overflow. Floor division rounds down: 7 // -2 is -4, and the remainder -1 takes the
// divisor's sign, as -2 * -4 - 1 = 7. A right shift by 100 exceeds the machine word, which C
// leaves undefined, so it has to settle at -1 or 0.
TEST_F(OpsTest, SmallIntArithmeticStaysSmall) {
    const SmallCase cases[] = {
        {NB_BINARY_OP_ADD, 2, 3, 5},
        {NB_BINARY_OP_INPLACE_ADD, 2, 3, 5},
        {NB_BINARY_OP_SUBTRACT, 2, 3, -1},
        {NB_BINARY_OP_MULTIPLY, 32768, -32768, NB_SMALL_INT_MIN},
        {NB_BINARY_OP_FLOOR_DIVIDE, 7, -2, -4},
        {NB_BINARY_OP_FLOOR_DIVIDE, -7, 2, -4},
        {NB_BINARY_OP_MODULO, 7, -2, -1},
        {NB_BINARY_OP_MODULO, -7, 2, 1},
        {NB_BINARY_OP_LSHIFT, 1, 29, 1 << 29},
        {NB_BINARY_OP_LSHIFT, -1, 30, NB_SMALL_INT_MIN},
        {NB_BINARY_OP_LSHIFT, -2, 29, NB_SMALL_INT_MIN},
        {NB_BINARY_OP_INPLACE_LSHIFT, 3, 2, 12},
        {NB_BINARY_OP_RSHIFT, -8, 100, -1},
        {NB_BINARY_OP_RSHIFT, 8, 100, 0},
        {NB_BINARY_OP_RSHIFT, -8, 1, -4},
        {NB_BINARY_OP_POWER, 2, 10, 1024},
        {NB_BINARY_OP_POWER, -2, 29, -(1 << 29)},
        {NB_BINARY_OP_POWER, 7, 0, 1},
        {NB_BINARY_OP_OR, 12, 3, 15},
        {NB_BINARY_OP_XOR, 12, 10, 6},
        {NB_BINARY_OP_AND, -1, 12, 12},
    };
    for (const SmallCase &c : cases) {
        nb_obj_t r = nb_binary_op(c.op, I(c.a), I(c.b));
        ASSERT_TRUE(nb_obj_is_small_int(r)) << "op " << c.op << " " << c.a << ", " << c.b;
        EXPECT_EQ(nb_obj_small_int_value(r), c.want) << "op " << c.op << " " << c.a << ", " << c.b;
    }
    EXPECT_EQ(vm_big_calls, 0);
}

// The expected value is a long long because results such as 5 << 40 do not fit 32 bits.
struct BigCase {
    nb_binary_op_t op;
    nb_int_t a, b;
    long long want;
};

// The limit is the small range, not the machine word: 3**19 is 1162261467, which fits a signed
// 32-bit int but lies above 2**30 - 1, the highest small int. Likewise 1 << 30 is the first power
// of two that has to be promoted.
TEST_F(OpsTest, SmallIntOverflowGoesToTheIntEngine) {
    const BigCase cases[] = {
        {NB_BINARY_OP_LSHIFT, 1, 30, 1ll << 30},
        {NB_BINARY_OP_LSHIFT, 2, 29, 1ll << 30},
        {NB_BINARY_OP_LSHIFT, -2, 30, -(1ll << 31)},
        {NB_BINARY_OP_LSHIFT, 1, 31, 1ll << 31},
        {NB_BINARY_OP_LSHIFT, 5, 40, 5ll << 40},
        {NB_BINARY_OP_MULTIPLY, 32768, 32768, 1ll << 30},
        {NB_BINARY_OP_MULTIPLY, 1 << 20, 1 << 20, 1ll << 40},
        {NB_BINARY_OP_POWER, 2, 30, 1ll << 30},
        {NB_BINARY_OP_POWER, -2, 30, 1ll << 30},
        {NB_BINARY_OP_POWER, 3, 19, 1162261467ll},
        {NB_BINARY_OP_INPLACE_MULTIPLY, 1 << 16, 1 << 16, 1ll << 32},
    };
    for (const BigCase &c : cases) {
        // Cleared for each case so that the count of 1 below belongs to this operation alone.
        vm_big_calls = 0;
        nb_obj_t r = nb_binary_op(c.op, I(c.a), I(c.b));
        if (r == vm_big_marker) {
            // The stand-in engine: it saw the plain operator and the original operands.
            EXPECT_EQ(vm_big_calls, 1);
            // The in-place code in the table lies 13 below its plain operator, so INPLACE_MULTIPLY
            // must arrive as MULTIPLY. Codes above INPLACE_POWER are already plain.
            nb_binary_op_t plain =
                c.op <= NB_BINARY_OP_INPLACE_POWER ? nb_binary_op_t(c.op + 13) : c.op;
            EXPECT_EQ(vm_big_last_op, plain);
            // The operands have to be the untouched ones: a power loop that overflows halfway must
            // not pass on its partial product.
            EXPECT_EQ(vm_big_last_lhs, I(c.a));
            EXPECT_EQ(vm_big_last_rhs, I(c.b));
        } else {
            // The real one: the exact value as a big int.
            EXPECT_FALSE(nb_obj_is_small_int(r)) << "op " << c.op << " " << c.a << ", " << c.b;
            EXPECT_TRUE(nb_obj_equal(r, nb_obj_new_int_from_ll(c.want)))
                << "op " << c.op << " " << c.a << ", " << c.b;
        }
    }
}

// Results beyond the small range come back as int objects, never as a wrapped small int. This
// build may have no big ints yet: then the integer constructor raises OverflowError instead.
void expect_promoted(const std::function<nb_obj_t()> &f) {
    // Stays null if f raises, so r is examined only after the exception case has returned.
    nb_obj_t r = NB_OBJ_NULL;
    nb_obj_t exc = test_catch([&] { r = f(); });
    if (exc != NB_OBJ_NULL) {
        // OverflowError is the one exception accepted; another type fails the test.
        EXPECT_TRUE(nb_obj_exception_match(exc, &nb_type_OverflowError)) << test_exc_text(exc);
        return;
    }
    EXPECT_FALSE(nb_obj_is_small_int(r));
    EXPECT_EQ(nb_obj_get_type(r), &nb_type_int);
}

TEST_F(OpsTest, QuotientAndNegationLeavingTheSmallRangeArePromoted) {
    nb_obj_t min = I(NB_SMALL_INT_MIN);
    // The small range has one more negative value than positive ones: -2**30 // -1 is 2**30, one
    // above the maximum. Negation and abs of the minimum below cross the same edge.
    expect_promoted([&] { return nb_binary_op(NB_BINARY_OP_FLOOR_DIVIDE, min, I(-1)); });
    expect_promoted([&] {
        nb_obj_t pair = nb_binary_op(NB_BINARY_OP_DIVMOD, min, I(-1));
        size_t len;
        nb_obj_t *items;
        nb_obj_tuple_get(pair, &len, &items);
        // The remainder is checked inside the callback, as just the quotient is returned. If
        // building the pair raises, this line is not reached and expect_promoted judges the
        // exception.
        EXPECT_EQ(items[1], I(0));
        return items[0];
    });
    expect_promoted([&] { return nb_binary_op(NB_BINARY_OP_ADD, I(NB_SMALL_INT_MAX), I(1)); });
    expect_promoted([&] { return nb_unary_op(NB_UNARY_OP_NEGATIVE, min); });
    expect_promoted([&] { return nb_unary_op(NB_UNARY_OP_ABS, min); });
}

TEST_F(OpsTest, DivisionAndShiftErrors) {
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_DIVMOD, I(7), I(0)); }),
              "ZeroDivisionError: division by zero");
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_MODULO, I(7), I(0)); }),
              "ZeroDivisionError: division by zero");
    // True division gives a float, yet a zero divisor raises here too instead of producing an
    // infinity.
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_TRUE_DIVIDE, I(1), I(0)); }),
              "ZeroDivisionError: division by zero");
    // A negative count has to be refused before shifting, because C leaves such a shift undefined.
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_LSHIFT, I(1), I(-1)); }),
              "ValueError: negative shift count");
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_RSHIFT, I(1), I(-1)); }),
              "ValueError: negative shift count");
}

TEST_F(OpsTest, FloatResults) {
    // A negative exponent takes integer operands out of the integers: 2 ** -1 is 0.5. The values
    // in this test are exact in binary, so plain equality is enough.
    nb_obj_t half = nb_binary_op(NB_BINARY_OP_POWER, I(2), I(-1));
    ASSERT_TRUE(nb_obj_is_float(half));
    EXPECT_EQ(nb_obj_float_value(half), 0.5f);
    nb_obj_t q = nb_binary_op(NB_BINARY_OP_TRUE_DIVIDE, I(1), I(4));
    ASSERT_TRUE(nb_obj_is_float(q));
    EXPECT_EQ(nb_obj_float_value(q), 0.25f);
    nb_obj_t sum = nb_binary_op(NB_BINARY_OP_ADD, I(1), nb_obj_new_float(0.5f));
    ASSERT_TRUE(nb_obj_is_float(sum));
    EXPECT_EQ(nb_obj_float_value(sum), 1.5f);
}

TEST_F(OpsTest, ComparisonsIdentityAndEquality) {
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_LESS, I(1), I(2)), nb_const_true);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_MORE_EQUAL, I(1), I(2)), nb_const_false);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_EQUAL, I(3), I(3)), nb_const_true);
    // Operands of unrelated types compare as unequal; they do not raise a TypeError.
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_NOT_EQUAL, vm_str("a"), I(5)), nb_const_true);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_IS, nb_const_none, nb_const_none), nb_const_true);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_IS, I(1), I(2)), nb_const_false);
}

TEST_F(OpsTest, UnsupportedOperandsNameTheOperatorAndTypes) {
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_MAT_MULTIPLY, I(1), I(2)); }),
              "TypeError: unsupported types for __matmul__: 'int', 'int'");
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_ADD, nb_const_none, I(1)); }),
              "TypeError: unsupported types for __add__: 'NoneType', 'int'");
    // The message names __sub__, not an in-place name, because the in-place form has fallen back
    // to the plain operator by the time it fails.
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_INPLACE_SUBTRACT, I(1), nb_const_none); }),
              "TypeError: unsupported types for __sub__: 'int', 'NoneType'");
}

// ---- A native type with its own operators
// ---------------------------------------------------------

nb_obj_t last_lhs, last_rhs;

// Null means "not supported" and sends the runtime on to its next fall-back. The operands are
// recorded before the switch, so even a declined operator overwrites them.
nb_obj_t thing_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    last_lhs = lhs;
    last_rhs = rhs;
    switch (op) {
    case NB_BINARY_OP_ADD:
        return vm_str("add");
    case NB_BINARY_OP_REVERSE_ADD:
        return vm_str("radd");
    case NB_BINARY_OP_REVERSE_MULTIPLY:
        return vm_str("rmul");
    default:
        return NB_OBJ_NULL;
    }
}

// Iterates 1, 2, 3 in the caller's buffer.
struct thing_it_t {
    // The header comes first so that the struct can pass as an object, with the step function
    // right behind it, where nb_type_polymorph_iter looks for it. The whole struct must fit in
    // nb_obj_iter_buf_t, as thing_getiter lays it over that buffer.
    nb_obj_base_t base;
    nb_fun_1_t iternext;
    nb_int_t next;
};
nb_obj_t thing_it_next(nb_obj_t self) {
    thing_it_t *it = nb_obj_to_ptr<thing_it_t>(self);
    // After 3 the counter rests at 4, so further calls keep returning null.
    return it->next <= 3 ? nb_obj_new_small_int(it->next++) : NB_OBJ_NULL;
}
// Writes straight into buf, so the caller has to supply one. Each call resets the counter to 1,
// which lets the same constant object be searched repeatedly.
nb_obj_t thing_getiter(nb_obj_t, nb_obj_iter_buf_t *buf) {
    thing_it_t *it = reinterpret_cast<thing_it_t *>(buf);
    it->base.type = &nb_type_polymorph_iter;
    it->iternext = thing_it_next;
    it->next = 1;
    return NB_OBJ_FROM_PTR(it);
}

// Everything but negation is declined, including hash and truth, which the unary tests below
// depend on.
nb_obj_t thing_unary_op(nb_unary_op_t op, nb_obj_t) {
    return op == NB_UNARY_OP_NEGATIVE ? vm_str("neg") : NB_OBJ_NULL;
}

// The slot count, 3, has to agree with the slots listed.
NB_DEFINE_TYPE(thing_type, 3, NB_QSTR_Thing, NB_TYPE_FLAG_NONE, nb_slot_binary_op(thing_binary_op),
               nb_slot_getiter(thing_getiter), nb_slot_unary_op(thing_unary_op));
NB_DEFINE_TYPE(plain_type, 0, NB_QSTR_Plain, NB_TYPE_FLAG_NONE);

const nb_obj_base_t thing_obj = {&thing_type};
const nb_obj_base_t plain_obj = {&plain_type};
const nb_obj_t thing = NB_OBJ_FROM_PTR(&thing_obj);
const nb_obj_t plain = NB_OBJ_FROM_PTR(&plain_obj);

TEST_F(OpsTest, InPlaceFallsBackToThePlainOperator) {
    // thing_binary_op declines INPLACE_ADD through its default case, then answers the second call,
    // for ADD, with "add".
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_INPLACE_ADD, thing, I(1)), vm_str("add"));
    EXPECT_EQ(last_lhs, thing);
    EXPECT_EQ(last_rhs, I(1));
}

TEST_F(OpsTest, ReversedOperatorGetsTheSwappedOperands) {
    // The int on the left cannot handle the operand, so the right operand's type is asked with
    // REVERSE_ADD and thing in first place.
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_ADD, I(1), thing), vm_str("radd"));
    EXPECT_EQ(last_lhs, thing);
    EXPECT_EQ(last_rhs, I(1));
    // This passes through both fall-backs: in-place to plain, then plain to reversed.
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_INPLACE_MULTIPLY, vm_str("s"), thing), vm_str("rmul"));
    // The reversed subtraction is declined as well, and the error lists the operands in their
    // source order, not the swapped one.
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_SUBTRACT, vm_str("s"), thing); }),
              "TypeError: unsupported types for __sub__: 'str', 'Thing'");
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_SUBTRACT, thing, I(1)); }),
              "TypeError: unsupported types for __sub__: 'Thing', 'int'");
}

TEST_F(OpsTest, ContainsWithoutTheOperatorIterates) {
    // The item is the left operand and the container the right one. With no operator to answer,
    // the search walks 1, 2, 3: it finds 3, and runs to the end for 4.
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_IN, I(3), thing), nb_const_true);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_IN, I(4), thing), nb_const_false);
    EXPECT_EQ(test_raises([] { nb_binary_op(NB_BINARY_OP_IN, I(4), plain); }),
              "TypeError: 'Plain' object isn't iterable");
}

TEST_F(OpsTest, ExceptionMatch) {
    nb_obj_t exc = nb_obj_new_exception(&nb_type_ZeroDivisionError);
    nb_obj_t arith = NB_OBJ_FROM_PTR(&nb_type_ArithmeticError);
    nb_obj_t type_error = NB_OBJ_FROM_PTR(&nb_type_TypeError);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_EXCEPTION_MATCH, exc, arith), nb_const_true);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_EXCEPTION_MATCH, exc, type_error), nb_const_false);
    nb_obj_t pair[2] = {type_error, arith};
    // A tuple matches if one of its types does: TypeError fails, ArithmeticError is a base of
    // ZeroDivisionError. The one-element tuple below holds TypeError alone.
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_EXCEPTION_MATCH, exc, nb_obj_new_tuple(2, pair)),
              nb_const_true);
    EXPECT_EQ(nb_binary_op(NB_BINARY_OP_EXCEPTION_MATCH, exc, nb_obj_new_tuple(1, pair)),
              nb_const_false);
    // The first entry would match, yet the 5 still makes the operation fail, so a match does not
    // excuse a bad entry. The operator's name is blank in the message, and the type reported is
    // that of the whole tuple.
    nb_obj_t bad[2] = {arith, I(5)};
    EXPECT_EQ(test_raises([&] {
                  nb_binary_op(NB_BINARY_OP_EXCEPTION_MATCH, exc, nb_obj_new_tuple(2, bad));
              }),
              "TypeError: unsupported types for : 'ZeroDivisionError', 'tuple'");
    EXPECT_EQ(test_raises([&] { nb_binary_op(NB_BINARY_OP_EXCEPTION_MATCH, exc, I(5)); }),
              "TypeError: unsupported types for : 'ZeroDivisionError', 'int'");
}

// ---- Unary --------------------------------------------------------------------------------

TEST_F(OpsTest, UnarySmallInts) {
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_INVERT, I(5)), I(-6));
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_NEGATIVE, I(5)), I(-5));
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_ABS, I(-5)), I(5));
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_NOT, I(0)), nb_const_true);
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_BOOL, I(0)), nb_const_false);
    // A small int is its own hash, negative values included.
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_HASH, I(-7)), I(-7));
}

TEST_F(OpsTest, UnaryFallbacksAndErrors) {
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_NEGATIVE, thing), vm_str("neg"));
    // No answer: truth defaults to True, conversions to null, anything else is an error.
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_BOOL, plain), nb_const_true);
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_INT_MAYBE, plain), NB_OBJ_NULL);
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_FLOAT_MAYBE, thing), NB_OBJ_NULL);
    EXPECT_EQ(test_raises([] { nb_unary_op(NB_UNARY_OP_NEGATIVE, plain); }),
              "TypeError: unsupported type for __neg__: 'Plain'");
    // Hash: identity without a unary operator, unhashable when the operator declines.
    EXPECT_TRUE(nb_obj_is_small_int(nb_unary_op(NB_UNARY_OP_HASH, plain)));
    // Having a unary slot that returns null for hash makes thing unhashable, whereas plain, with
    // no slot, gets the default.
    EXPECT_EQ(test_raises([] { nb_unary_op(NB_UNARY_OP_HASH, thing); }),
              "TypeError: unsupported type for __hash__: 'Thing'");
    nb_obj_t s = vm_str("spam");
    // A string's hash must agree with the one kept for its qstr, so that equal text finds the same
    // dict entry.
    EXPECT_EQ(nb_unary_op(NB_UNARY_OP_HASH, s), I(qstr_hash(nb_obj_qstr_value(s))));
}

} // namespace
