// The object word, type records and the core helpers.

#include <bit>
#include <cmath>
#include <cstring>

#include "core_support.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"

namespace {

// ---- Word encoding -------------------------------------------------------------------------

struct SmallIntCase {
    nb_int_t value;
    // The exact 32-bit pattern expected, so the encoding itself is checked and not just a round
    // trip.
    nb_obj_t word;
};

// The word is the value times two plus one: 1 becomes 3, and -1 becomes all ones. One bit goes to
// the tag, so the range is -2^30 to 2^30 - 1.
TEST(ObjWord, SmallIntsEncodeAsShiftedWithBitZero) {
    const SmallIntCase cases[] = {
        {0, 0x00000001},
        {1, 0x00000003},
        {-1, 0xFFFFFFFF},
        {NB_SMALL_INT_MAX, 0x7FFFFFFF},
        {NB_SMALL_INT_MIN, 0x80000001},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(nb_obj_new_small_int(c.value), c.word) << c.value;
        EXPECT_EQ(nb_obj_small_int_value(c.word), c.value);
        EXPECT_TRUE(nb_obj_is_small_int(c.word));
    }
    EXPECT_TRUE(nb_small_int_fits(NB_SMALL_INT_MIN));
    EXPECT_FALSE(nb_small_int_fits(NB_SMALL_INT_MIN - 1));
    EXPECT_FALSE(nb_small_int_fits(-NB_SMALL_INT_MIN)); // negating the minimum leaves the range
}

TEST(ObjWord, ImmediatesAndInternedStrings) {
    EXPECT_EQ(nb_const_none, 0x0Eu);
    EXPECT_EQ(nb_const_false, 0x1Eu);
    EXPECT_EQ(nb_const_true, 0x3Eu);
    // An interned string keeps its id above a four-bit tag of 6.
    EXPECT_EQ(nb_obj_new_qstr(NB_QSTR_len), (nb_obj_t(NB_QSTR_len) << 4) | 6);
    // The largest 19-bit id gives 0x7FFFF6, which still leaves the top nine bits zero. Float words
    // other than positive infinity have a bit set there, and that keeps the two kinds apart.
    EXPECT_TRUE(nb_obj_is_qstr(nb_obj_new_qstr((1u << 19) - 1)));
    // These constants end in the bits 10, as float words do, and differ from interned strings in
    // bit 3, so each test must look at more than the lowest bits.
    for (nb_obj_t w : {nb_const_none, nb_const_false, nb_const_true}) {
        EXPECT_TRUE(nb_obj_is_immediate(w));
        EXPECT_FALSE(nb_obj_is_qstr(w));
        EXPECT_FALSE(nb_obj_is_float(w));
    }
    EXPECT_EQ(nb_obj_get_type(nb_const_none), &nb_type_NoneType);
    EXPECT_EQ(nb_obj_get_type(nb_const_true), &nb_type_bool);
    EXPECT_EQ(nb_obj_get_type(nb_obj_new_qstr(NB_QSTR_len)), &nb_type_str);
    EXPECT_EQ(nb_obj_get_type(nb_obj_new_small_int(3)), &nb_type_int);
    EXPECT_EQ(nb_obj_get_type(nb_obj_new_float(2.5f)), &nb_type_float);
}

// Comparing patterns tells -0.0 from +0.0 and lets a NaN equal itself, which a float comparison
// would not.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

TEST(ObjWord, FloatRoundTripRefillsTheTwoLowMantissaBits) {
    const uint32_t cases[] = {
        0x3F800000,                                                 // 1.0
        0x3F800001, 0x3F800002, 0x3F800003, 0x3F80000C, 0x3F80000F, // low bits dropped
        0xBF7FFFFF, 0x00000001, 0x007FFFFF,                         // negative, subnormals
        0x80000000, 0x00000000,                                     // -0.0, +0.0
        0x7F7FFFFF, 0xFF7FFFFF,                                     // largest magnitudes
    };
    for (uint32_t b : cases) {
        float f = std::bit_cast<float>(b);
        nb_obj_t w = nb_obj_new_float(f);
        ASSERT_TRUE(nb_obj_is_float(w)) << std::hex << b;
        // The two lowest bits make room for the tag. Reading back copies bits 2 and 3 into them:
        // 0x3F80000C comes back as 0x3F80000F, 0x3F800003 as 0x3F800000, and the largest
        // magnitudes come back unchanged.
        uint32_t kept = b & ~3u;
        uint32_t expect = kept | ((kept >> 2) & 3u);
        EXPECT_EQ(bits(nb_obj_float_value(w)), expect) << std::hex << b;
    }
}

TEST(ObjWord, NaNIsCanonicalAndInfinitiesSurvive) {
    // Some of these differ from infinity only in the two bits a float word drops: 0x7F800001 would
    // turn into 0x7F800000. NaNs therefore need one fixed word, whatever their sign and payload.
    for (uint32_t nan : {0x7FC00000u, 0x7F800001u, 0xFFC00000u, 0x7FFFFFFFu, 0xFF800003u}) {
        nb_obj_t w = nb_obj_new_float(std::bit_cast<float>(nan));
        EXPECT_EQ(w, NB_FLOAT_NAN_WORD) << std::hex << nan;
        EXPECT_EQ(bits(nb_obj_float_value(w)), 0x7FC00000u);
    }
    nb_obj_t pinf = nb_obj_new_float(INFINITY);
    nb_obj_t ninf = nb_obj_new_float(-INFINITY);
    EXPECT_EQ(pinf, 0x00000002u); // the one float whose top nine bits are zero
    EXPECT_TRUE(nb_obj_is_float(pinf) && nb_obj_is_float(ninf));
    EXPECT_EQ(nb_obj_float_value(pinf), INFINITY);
    EXPECT_EQ(nb_obj_float_value(ninf), -INFINITY);
}

// ---- Type records ----------------------------------------------------------------------------

void dummy_print(const nb_print_t *, nb_obj_t, nb_print_kind_t) {}
// The dummies are there for their addresses; the record test reads the slots and calls none of
// them.
void dummy_attr(nb_obj_t, qstr, nb_obj_t *) {}
nb_obj_t dummy_call(nb_obj_t, size_t, size_t, const nb_obj_t *) {
    return nb_const_none;
}

} // namespace

// A const object at namespace scope has internal linkage unless it is declared extern first. The
// unnamed namespace is closed around the definition for the same reason, as names inside it are
// internal too.
extern const nb_obj_type_def_t<3> test_type_fun;
NB_DEFINE_TYPE(test_type_fun, 3, NB_QSTR_function, NB_TYPE_FLAG_BINDS_SELF,
               nb_slot_print(dummy_print), nb_slot_attr(dummy_attr), nb_slot_call(dummy_call));

namespace {

TEST(TypeRecord, SlotsAreCompactInTheOrderGiven) {
    const nb_obj_type_t *t = &test_type_fun;
    // Slot indices count from 1 because 0 means that the type lacks the slot. Index 1 is slots[0],
    // so print, attr and call fill the array in order.
    EXPECT_EQ(t->slot_index_print, 1);
    EXPECT_EQ(t->slot_index_attr, 2);
    EXPECT_EQ(t->slot_index_call, 3);
    EXPECT_EQ(t->slot_index_make_new, 0);
    EXPECT_EQ(t->slot_index_locals_dict, 0);
    // The record pays for three pointers only, with no padding between the fixed part and the
    // array. nb_type_slots() relies on this layout, since it gets just the base pointer.
    EXPECT_EQ(sizeof(test_type_fun), sizeof(nb_obj_type_t) + 3 * sizeof(void *));
    EXPECT_EQ(nb_type_get_call(t), dummy_call);
    // A missing slot reads as nullptr and not as a neighbouring entry.
    EXPECT_EQ(nb_type_get_make_new(t), nullptr);
    EXPECT_EQ(reinterpret_cast<const void *>(nb_type_slots(t)),
              reinterpret_cast<const void *>(&test_type_fun.slots[0]));
    EXPECT_EQ(t->base.type, &nb_type_type);
    EXPECT_STREQ(qstr_str(t->name), "function");
}

// ---- Helpers over a heap ----------------------------------------------------------------------

class ObjHelpers : public CoreTest {};

// Builds a str object that is not interned, to check that text is compared and hashed by content
// and not by its word.
nb_obj_t heap_str(const char *text) {
    return nb_obj_new_str_copy(&nb_type_str, reinterpret_cast<const uint8_t *>(text), strlen(text));
}

TEST_F(ObjHelpers, EqualityRules) {
    nb_obj_t nan = nb_obj_new_float(NAN);
    EXPECT_FALSE(nb_obj_equal(nan, nan)); // identity shortcut skipped for floats
    // Mixed int and float comparisons run in both orders, since the left operand's type differs
    // between them.
    EXPECT_TRUE(nb_obj_equal(nb_obj_new_float(1.0f), nb_obj_new_small_int(1)));
    EXPECT_TRUE(nb_obj_equal(nb_obj_new_small_int(1), nb_obj_new_float(1.0f)));
    nb_obj_t a = nb_obj_new_qstr(qstr_from_str("a"));
    EXPECT_FALSE(nb_obj_equal(a, nb_obj_new_small_int(5)));
    EXPECT_FALSE(nb_obj_equal(nb_obj_new_small_int(5), a));
    EXPECT_FALSE(nb_obj_equal(nb_obj_new_small_int(5), nb_obj_new_small_int(6)));
    EXPECT_TRUE(nb_obj_equal(heap_str("keys"), nb_obj_new_qstr(NB_QSTR_keys)));
    // Not-equal has to be the opposite of equal here too: a NaN differs from itself.
    EXPECT_EQ(nb_obj_equal_not_equal(NB_BINARY_OP_NOT_EQUAL, nan, nan), nb_const_true);
    EXPECT_TRUE(nb_obj_equal(nb_const_none, nb_const_none));
}

TEST_F(ObjHelpers, Truth) {
    EXPECT_FALSE(nb_obj_is_true(nb_const_none));
    EXPECT_FALSE(nb_obj_is_true(nb_const_false));
    EXPECT_FALSE(nb_obj_is_true(nb_obj_new_small_int(0)));
    // NB_QSTR_ is the interned empty string, which is false like an empty str in Python.
    EXPECT_FALSE(nb_obj_is_true(nb_obj_new_qstr(NB_QSTR_)));
    EXPECT_FALSE(nb_obj_is_true(nb_obj_new_float(0.0f)));
    EXPECT_TRUE(nb_obj_is_true(nb_obj_new_small_int(-3)));
    EXPECT_TRUE(nb_obj_is_true(nb_obj_new_qstr(NB_QSTR_len)));
    // Without __bool__ and __len__ an object is true.
    EXPECT_TRUE(nb_obj_is_true(NB_OBJ_FROM_PTR(&nb_const_ellipsis_obj)));
}

TEST_F(ObjHelpers, Hashing) {
    nb_obj_t q = nb_obj_new_qstr(NB_QSTR_append);
    // Equal keys must hash alike, or a map filled with interned names would miss the same name
    // held in a heap str.
    EXPECT_EQ(nb_obj_hash(heap_str("append")), nb_obj_hash(q));
    EXPECT_EQ(nb_obj_hash(nb_obj_new_small_int(-7)), nb_obj_new_small_int(-7));
    nb_obj_t ell = NB_OBJ_FROM_PTR(&nb_const_ellipsis_obj); // no unary op: identity hash
    EXPECT_EQ(nb_obj_hash(ell), nb_obj_new_small_int(nb_int_t(ell)));
    // 2.0 equals 2, so both need the same hash to be one key.
    EXPECT_EQ(nb_obj_hash(nb_obj_new_float(2.0f)), nb_obj_new_small_int(2));
}

// NB_OBJ_NULL reports the operation as unsupported. Because the type does have a unary slot,
// nb_obj_hash() raises instead of falling back to the identity hash that the ellipsis object gets.
nb_obj_t no_hash_unary(nb_unary_op_t, nb_obj_t) {
    return NB_OBJ_NULL;
}
// Ignores the print kind and would write {} for JSON as well. The JSON case below still expects a
// TypeError, so a print slot alone does not make a type convertible.
void no_json_print(const nb_print_t *print, nb_obj_t, nb_print_kind_t) {
    nb_print_str(print, "{}");
}

} // namespace

// The type borrows the name set, which is why the expected messages speak of 'set'.
extern const nb_obj_type_def_t<2> test_type_unhashable;
NB_DEFINE_TYPE(test_type_unhashable, 2, NB_QSTR_set, NB_TYPE_FLAG_NONE,
               nb_slot_unary_op(no_hash_unary), nb_slot_print(no_json_print));

namespace {

TEST_F(ObjHelpers, ErrorMessagesOfTheHelpers) {
    // A bare header with a type pointer is a complete object for these helpers, and it needs no
    // heap.
    static const nb_obj_base_t unhashable = {&test_type_unhashable};
    nb_obj_t u = NB_OBJ_FROM_PTR(&unhashable);
    nb_obj_t five = nb_obj_new_small_int(5);
    struct Case {
        // std::function lets lambdas with different captures share one table.
        std::function<void()> f;
        const char *text;
    };
    // The last argument of nb_obj_subscr() picks the operation: NB_OBJ_SENTINEL loads, NB_OBJ_NULL
    // deletes and any other word is stored. The same int therefore gives three different messages.
    const Case cases[] = {
        {[&] { nb_obj_hash(u); }, "TypeError: unsupported type for __hash__: 'set'"},
        {[&] { test_repr(u, PRINT_JSON); }, "TypeError: can't convert set to json"},
        {[&] { nb_obj_get_int(nb_const_none); }, "TypeError: can't convert NoneType to int"},
        {[&] { nb_obj_get_float(u); }, "TypeError: can't convert set to float"},
        {[&] { nb_obj_subscr(five, five, NB_OBJ_SENTINEL); },
         "TypeError: 'int' object isn't subscriptable"},
        {[&] { nb_obj_subscr(five, five, NB_OBJ_NULL); },
         "TypeError: 'int' object doesn't support item deletion"},
        {[&] { nb_obj_subscr(five, five, five); },
         "TypeError: 'int' object doesn't support item assignment"},
        {[&] { nb_obj_len(five); }, "TypeError: object of type 'int' has no len()"},
        {[&] { nb_get_index(&nb_type_str, 3, nb_const_none, false); },
         "TypeError: str indices must be integers, not NoneType"},
        {[&] { nb_get_index(&nb_type_str, 3, nb_obj_new_small_int(3), false); },
         "IndexError: index out of range"},
        {[&] {
             // The outputs exist only to be passed; the call is expected to raise before anything
             // reads them.
             size_t n;
             nb_obj_t *i;
             nb_obj_get_array(five, &n, &i);
         },
         "TypeError: object 'int' isn't a tuple or list"},
        {[&] { nb_proto_get_or_throw(NB_QSTR_read, five); },
         "TypeError: 'int' object does not support 'read'"},
        {[&] {
             nb_buffer_info_t bi;
             nb_get_buffer(five, &bi, NB_BUFFER_READ | 4);
         },
         "TypeError: object with buffer protocol required"},
    };
    for (const auto &c : cases) {
        nb_obj_t exc = test_catch(c.f);
        // NB_OBJ_NULL means that nothing was raised. The assertion ends the whole test there, so
        // test_exc_text() is not given a missing exception.
        ASSERT_NE(exc, NB_OBJ_NULL) << c.text;
        EXPECT_EQ(test_exc_text(exc), c.text);
    }
}

TEST_F(ObjHelpers, IndexConversion) {
    struct Case {
        nb_int_t index;
        bool slice;
        size_t expect;
    };
    // The length is 5. A negative index counts from the end, so -1 gives 4 and -5 gives 0. With
    // slice set, an index out of range is clamped instead of raising: 7 gives 5, and -9 gives 0.
    const Case cases[] = {{0, false, 0}, {-1, false, 4}, {-5, false, 0},
                          {7, true, 5},  {-9, true, 0},  {2, true, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(nb_get_index(&nb_type_str, 5, nb_obj_new_small_int(c.index), c.slice), c.expect)
            << c.index;
    }
    // A bool is accepted as an index, with True as 1.
    EXPECT_EQ(nb_get_index(&nb_type_str, 5, nb_const_true, false), 1u);
}

TEST_F(ObjHelpers, PrintingOfConstants) {
    EXPECT_EQ(test_repr(nb_const_none), "None");
    // JSON has its own spelling of the constants, so the print kind must reach the constant's
    // printer.
    EXPECT_EQ(test_repr(nb_const_none, PRINT_JSON), "null");
    EXPECT_EQ(test_repr(nb_const_true), "True");
    EXPECT_EQ(test_repr(nb_const_false, PRINT_JSON), "false");
    EXPECT_EQ(test_repr(nb_const_ellipsis), "Ellipsis");
    EXPECT_EQ(test_repr(nb_const_notimplemented), "NotImplemented");
    // The null word has no type to ask, yet printing it must work.
    EXPECT_EQ(test_repr(NB_OBJ_NULL), "(nil)");
    EXPECT_EQ(test_repr(nb_obj_new_small_int(-42)), "-42");
    EXPECT_EQ(test_repr(NB_OBJ_FROM_PTR(&nb_type_int)), "<class 'int'>");
}

TEST_F(ObjHelpers, IdOfWordsIsUnsigned) {
    // Non-pointer words are their unsigned value: small positive words stay small ints.
    EXPECT_EQ(nb_obj_id(nb_obj_new_small_int(5)), nb_obj_new_small_int(11));
    // 1 << 29 and -(1 << 29) are the words 0x40000001 and 0xC0000001: both beyond the small
    // range as unsigned values, so they go to the big-int constructor instead of wrapping into
    // equal or negative small ints.
    nb_obj_t a = test_catch([] { nb_obj_id(nb_obj_new_small_int(1 << 29)); });
    nb_obj_t b = test_catch([] { nb_obj_id(nb_obj_new_small_int(-(1 << 29))); });
    // The exception is the evidence here: an id that had wrapped into a small int would be
    // returned normally, and test_catch() would give NB_OBJ_NULL.
    EXPECT_TRUE(nb_obj_exception_match(a, &nb_type_OverflowError));
    EXPECT_TRUE(nb_obj_exception_match(b, &nb_type_OverflowError));
}

TEST_F(ObjHelpers, SmallIntFloorSemantics) {
    // C++ division truncates, giving 7 / -2 = -3 with remainder 1. Python rounds down to -4 and
    // the remainder takes the divisor's sign: -4 * -2 + -1 = 7.
    EXPECT_EQ(nb_small_int_floor_divide(7, -2), -4);
    EXPECT_EQ(nb_small_int_modulo(7, -2), -1);
    EXPECT_EQ(nb_small_int_floor_divide(-7, 2), -4);
    EXPECT_EQ(nb_small_int_modulo(-7, 2), 1);
    // An exact division needs no correction, so the remainder stays 0.
    EXPECT_EQ(nb_small_int_modulo(6, 3), 0);
}

} // namespace
