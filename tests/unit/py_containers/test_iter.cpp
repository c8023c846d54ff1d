// enumerate, filter, map, zip, reversed, the __getitem__ iterator, the finaliser iterator and
// deque.

#include <functional>

#include "containers_support.h"

#include "py/gc.h"
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objtuple.h"
#include "py/runtime.h"

using IterTest = ContainerTest;

// Each row builds an iterator, drains it with to_list and compares the repr, so both the values
// and the point where the iterator stops are checked. The checks after the table cover the
// printing of an undrained iterator and the constructors' argument errors.
TEST_F(IterTest, Builtins) {
    struct {
        const char *what;
        // Held as a function so that the objects are made inside the raises call of the loop,
        // where an exception is charged to its own row, and not while the table is being
        // initialised.
        std::function<nb_obj_t()> run;
        const char *expected;
    } cases[] = {
        {"enumerate",
         [] {
             return to_list(make(&nb_type_enumerate, {L({Q("a"), Q("b")})}));
         },
         "[(0, 'a'), (1, 'b')]"},
        {"enumerate start",
         [] {
             // A negative start is a plain first count, not an index from the end: one item gives
             // one pair, (-5, 'a').
             return to_list(make(&nb_type_enumerate, {L({Q("a")}), I(-5)}));
         },
         "[(-5, 'a')]"},
        {"enumerate keywords",
         [] {
             // No positional argument at all: both the iterable and the start must be found by
             // keyword.
             return to_list(
                 make(&nb_type_enumerate, {}, {{"iterable", L({Q("a")})}, {"start", I(3)}}));
         },
         "[(3, 'a')]"},
        {"filter None",
         [] {
             // With None in place of a function the truth of the item itself decides, so 0 and the
             // empty list are dropped while 2 and 3 stay.
             return to_list(make(&nb_type_filter, {nb_const_none, L({I(0), I(2), L({}), I(3)})}));
         },
         "[2, 3]"},
        {"filter function",
         [] {
             // Tests the low bit of the item as a small int, so the source may hold nothing but
             // small ints. Of 0 to 5 it keeps 1, 3 and 5.
             nb_obj_t odd = native_fun([](size_t, const nb_obj_t *a) {
                 return nb_obj_new_bool(nb_obj_small_int_value(a[0]) & 1);
             });
             return to_list(make(&nb_type_filter, {odd, Lrange(0, 6)}));
         },
         "[1, 3, 5]"},
        {"map shortest",
         [] {
             nb_obj_t add = native_fun(
                 [](size_t, const nb_obj_t *a) { return binop(NB_BINARY_OP_ADD, a[0], a[1]); });
             // Sources of five and two items: 0 + 10 and 1 + 20 are made, then the tuple is at its
             // end and map stops, though the list still has items.
             return to_list(make(&nb_type_map, {add, Lrange(0, 5), T({I(10), I(20)})}));
         },
         "[10, 21]"},
        {"map many sources",
         [] {
             // Returns the number of arguments and ignores their values, which shows how many
             // sources map put into one call.
             nb_obj_t count = native_fun([](size_t n, const nb_obj_t *) { return I(nb_int_t(n)); });
             nb_obj_t s = Lrange(0, 2);
             // The same list is given six times, and each occurrence needs its own iterator. Two
             // items per source make two calls of six arguments, hence [6, 6]; one shared iterator
             // would run dry during the first call.
             return to_list(make(&nb_type_map, {count, s, s, s, s, s, s}));
         },
         "[6, 6]"},
        {"zip()", [] { return to_list(make(&nb_type_zip)); }, "[]"},
        {"zip shortest",
         [] {
             // The tuple ends after two items, so the 2 in the list never gets a partner and no
             // short tuple is produced for it.
             return to_list(make(&nb_type_zip, {Lrange(0, 3), T({Q("a"), Q("b")})}));
         },
         "[(0, 'a'), (1, 'b')]"},
        {"zip one", [] { return to_list(make(&nb_type_zip, {Lrange(0, 2)})); }, "[(0,), (1,)]"},
        {"reversed list", [] { return to_list(make(&nb_type_reversed, {Lrange(0, 4)})); },
         "[3, 2, 1, 0]"},
        {"reversed range",
         [] { return to_list(make(&nb_type_reversed, {make(&nb_type_range, {I(3)})})); },
         "[2, 1, 0]"},
        {"reversed empty", [] { return to_list(make(&nb_type_reversed, {T({})})); }, "[]"},
    };
    for (const auto &c : cases) {
        // Stays null when the row raises. The repr check is then skipped, and the next rows still
        // run because the expectations are not fatal.
        nb_obj_t result = NB_OBJ_NULL;
        EXPECT_EQ(raises([&] { result = c.run(); }), "(nothing raised)") << c.what;
        if (result != NB_OBJ_NULL) {
            EXPECT_EQ(repr(result), c.expected) << c.what;
        }
    }
    // Printing gives just the type name and does not draw items from the iterator.
    EXPECT_EQ(repr(make(&nb_type_zip)), "<zip>");
    // filter takes exactly two arguments, so its message names both counts; map, below, takes any
    // number of sources from one up and reports how many are missing.
    EXPECT_EQ(raises([] { make(&nb_type_filter, {nb_const_none}); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
    EXPECT_EQ(raises([] { make(&nb_type_map, {nb_const_none}); }),
              "TypeError: function missing 1 required positional arguments");
    // An int has no __reversed__, and the message shows that the length is what reversed asks for
    // next.
    EXPECT_EQ(raises([] { make(&nb_type_reversed, {I(1)}); }),
              "TypeError: object of type 'int' has no len()");
    // The argument can also come by keyword, so this message gives its name and not a count.
    EXPECT_EQ(raises([] { make(&nb_type_enumerate); }), "TypeError: 'iterable' argument required");
}

TEST_F(IterTest, EnumerateCountsPastTheSmallIntRange) {
    // The start is the largest small int, 2**30 - 1 = 1073741823, so the first pair still fits and
    // the step after it is the one that leaves the range.
    nb_obj_t e = make(&nb_type_enumerate, {Lrange(0, 3), I(NB_SMALL_INT_MAX)});
    EXPECT_EQ(repr(nb_iternext(e)), "(1073741823, 0)");
    // The next count, 2**30, is no small int: a big int once the integer type has them (until
    // then its constructor refuses it) -- never a small int that wrapped around.
    nb_obj_t pair = NB_OBJ_NULL;
    // Catches the exception as an object because either outcome is accepted: pair is set if the
    // call returns, exc if it raises.
    nb_obj_t exc = catch_exc([&] { pair = nb_iternext(e); });
    if (exc != NB_OBJ_NULL) {
        // Raised once more because raises builds the text to compare from an exception in flight.
        EXPECT_EQ(raises([&] { nlr_raise(exc); }), "OverflowError: small int overflow");
    } else {
        EXPECT_FALSE(nb_obj_is_small_int(get(pair, I(0))));
    }
}

// An object with only __getitem__: items 0..2, then the exception of `getitem_end`.
static const nb_obj_type_t *getitem_end = &nb_type_IndexError;
// Item i is i * 10, giving 0, 10, 20. From index 3 on it raises the type that getitem_end holds at
// the time of the call, so one constant type serves each way of ending.
static nb_obj_t seq_getitem(nb_obj_t self, nb_obj_t index) {
    (void)self;
    if (nb_obj_small_int_value(index) >= 3) {
        nlr_raise(nb_obj_new_exception(getitem_end));
    }
    return binop(NB_BINARY_OP_MULTIPLY, index, I(10));
}
static NB_DEFINE_CONST_FUN_OBJ_2(seq_getitem_obj, seq_getitem);
static const nb_rom_map_elem_t seq_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___getitem__), NB_ROM_PTR(&seq_getitem_obj)},
};
static NB_DEFINE_CONST_DICT(seq_locals_dict, seq_locals_table);
// The type has no iteration slot and its table holds no __iter__ or __len__, so iterating over it
// can rest on __getitem__ alone.
NB_DEFINE_TYPE(test_type_getitem_only, 1, NB_QSTR_object, NB_TYPE_FLAG_NONE,
               nb_slot_locals_dict(&seq_locals_dict));
// A bare header without fields: the object has no state, so one constant instance can be walked
// again and again from index 0.
static const nb_obj_base_t getitem_only_obj = {&test_type_getitem_only};

TEST_F(IterTest, GetitemIteratorEndsOnIndexErrorAndStopIterationOnly) {
    nb_obj_t o = NB_OBJ_FROM_PTR(&getitem_only_obj);
    // Set before the walk even though it starts with this value, because the static keeps whatever
    // an earlier run of the test left in it.
    getitem_end = &nb_type_IndexError;
    EXPECT_EQ(repr(to_list(o)), "[0, 10, 20]");
    getitem_end = &nb_type_StopIteration;
    EXPECT_EQ(repr(to_list(o)), "[0, 10, 20]");
    getitem_end = &nb_type_KeyError;
    // Other exception types pass through to_list to the caller, and the three items read before
    // are lost. The text after the colon is empty because the exception is made without arguments.
    EXPECT_EQ(raises([&] { to_list(o); }), "KeyError: ");
    // A subclass of IndexError is not the end either.
    getitem_end = &nb_type_ZeroDivisionError;
    EXPECT_EQ(raises([&] { to_list(o); }), "ZeroDivisionError: ");
    // Without an iterator buffer the iterator lives on the heap.
    getitem_end = &nb_type_IndexError;
    nb_obj_t it = nb_getiter(o, nullptr);
    EXPECT_EQ(nb_iternext(it), I(0));
    EXPECT_EQ(repr(it), "<iterator>");
}

// __reversed__ is used when the object has it.
static nb_obj_t rev_reversed(nb_obj_t self) {
    (void)self;
    // A plain string and no iterator, so the test can tell that the method's result is handed back
    // as it is, without a wrapper.
    return Q("mine");
}
static NB_DEFINE_CONST_FUN_OBJ_1(rev_reversed_obj, rev_reversed);
static const nb_rom_map_elem_t rev_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___reversed__), NB_ROM_PTR(&rev_reversed_obj)},
};
static NB_DEFINE_CONST_DICT(rev_locals_dict, rev_locals_table);
// Offers neither a length nor __getitem__, so a reversed that ignored __reversed__ would have to
// raise here.
NB_DEFINE_TYPE(test_type_with_reversed, 1, NB_QSTR_object, NB_TYPE_FLAG_NONE,
               nb_slot_locals_dict(&rev_locals_dict));
static const nb_obj_base_t with_reversed_obj = {&test_type_with_reversed};

TEST_F(IterTest, ReversedAsksForDunderReversed) {
    EXPECT_EQ(make(&nb_type_reversed, {NB_OBJ_FROM_PTR(&with_reversed_obj)}), Q("mine"));
}

// Counts finaliser runs. It is static because the callbacks are plain functions without a context,
// so the test has to reset it first.
static int finalised = 0;
// Null means the end of the iteration, so this iterator is exhausted from its first step.
static nb_obj_t fin_next(nb_obj_t) {
    return NB_OBJ_NULL;
}
static nb_obj_t fin_finaliser(nb_obj_t) {
    ++finalised;
    return nb_const_none;
}

TEST_F(IterTest, FinaliserIteratorRunsItsFinaliser) {
    finalised = 0;
    nb_obj_t it = nb_obj_new_polymorph_iter_with_finaliser(fin_next, fin_finaliser);
    EXPECT_EQ(nb_iternext(it), NB_OBJ_NULL);
    // Called by hand, so the check does not depend on when a collection happens. The count of 1
    // below also shows that reaching the end did not run the finaliser a second time.
    EXPECT_EQ(call(it, "__del__"), nb_const_none);
    EXPECT_EQ(finalised, 1);
}

using DequeTest = ContainerTest;

TEST_F(DequeTest, BoundedRing) {
    // Holds at most two items. Without the third argument a full deque makes room by dropping the
    // item at the opposite end.
    nb_obj_t d = make(&nb_type_deque, {T({}), I(2)});
    call(d, "append", {I(1)});
    call(d, "append", {I(2)});
    call(d, "append", {I(3)}); // drops the oldest
    EXPECT_EQ(repr(to_list(d)), "[2, 3]");
    call(d, "appendleft", {I(0)}); // drops the newest
    EXPECT_EQ(repr(to_list(d)), "[0, 2]");
    // Negative indices count from the newest end: -1 in [0, 2] is 2.
    EXPECT_EQ(get(d, I(-1)), I(2));
    set(d, I(0), I(7));
    EXPECT_EQ(repr(to_list(d)), "[7, 2]");
    // One item is taken from each end, which leaves the deque empty and therefore false.
    EXPECT_EQ(call(d, "popleft"), I(7));
    EXPECT_EQ(call(d, "pop"), I(2));
    EXPECT_EQ(nb_obj_is_true(d), false);
    // extend goes by the same bound as append: of 0 to 4 only the last two remain.
    call(d, "extend", {Lrange(0, 5)});
    EXPECT_EQ(repr(to_list(d)), "[3, 4]");
    EXPECT_EQ(nb_obj_len(d), I(2));
    EXPECT_EQ(repr(d), "<deque>");

    // A maximum of zero is valid: each of the three items is dropped and the length stays 0.
    nb_obj_t z = make(&nb_type_deque, {Lrange(0, 3), I(0)});
    EXPECT_EQ(nb_obj_len(z), I(0));
}

TEST_F(DequeTest, Errors) {
    // The third argument, 1, makes a full deque raise where it would otherwise drop an item. The
    // two initial items fill it, and the rows can share it because each operation they try on it
    // is refused.
    nb_obj_t full = make(&nb_type_deque, {Lrange(0, 2), I(2), I(1)});
    struct {
        std::function<void()> run;
        const char *expected;
    } cases[] = {
        {[&] { call(full, "append", {I(9)}); }, "IndexError: full"},
        {[&] { call(full, "appendleft", {I(9)}); }, "IndexError: full"},
        {[] {
             call(make(&nb_type_deque, {T({}), I(3)}), "pop");
         },
         "IndexError: empty"},
        {[] {
             call(make(&nb_type_deque, {T({}), I(3)}), "popleft");
         },
         "IndexError: empty"},
        {[] {
             make(&nb_type_deque, {T({}), I(-1)});
         },
         "ValueError: "},
        {[] { make(&nb_type_deque, {T({})}); },
         "TypeError: function missing 1 required positional arguments"},
        {[&] { del(full, I(0)); }, "TypeError: 'deque' object doesn't support item deletion"},
        {[&] { get(full, I(2)); }, "IndexError: index out of range"},
        // A ring of 2**30 words does not fit the address space.
        {[] {
             // A maximum of 2**30 - 1 needs one slot more, so 2**30 words of 4 bytes, or 2**32
             // bytes. The message shows 2**32 - 1, the largest size there is, and not a product
             // wrapped to 0. The rows below give the C constructor such lengths directly; with
             // SIZE_MAX even adding the one slot would wrap.
             make(&nb_type_deque, {T({}), I(NB_SMALL_INT_MAX)});
         },
         "MemoryError: memory allocation failed, allocating 4294967295 bytes"},
        {[] { nb_obj_new_deque(size_t(1) << 30, 0); },
         "MemoryError: memory allocation failed, allocating 4294967295 bytes"},
        {[] { nb_obj_new_deque(SIZE_MAX, 0); },
         "MemoryError: memory allocation failed, allocating 4294967295 bytes"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raises(c.run), c.expected);
    }
    EXPECT_EQ(repr(to_list(full)), "[0, 1]"); // unchanged by the refused appends
}
