// list: methods, operators, slicing, mutation while walking, size limits, nested recursion.

#include <functional>

#include "containers_support.h"

#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"

using ListTest = ContainerTest;

// One row of the table. Each run makes its own lists, so a row that changes a list in place cannot
// affect another.
struct ListCase {
    const char *what;
    std::function<nb_obj_t()> run; // returns the object whose repr is checked
    const char *expected;
};

// The rows for in-place methods return the list itself, since the change is what matters there;
// the rows for operators and queries return the result of the call.
TEST_F(ListTest, MethodsAndOperators) {
    const ListCase cases[] = {
        {"append",
         [] {
             nb_obj_t l = L({I(1), I(2)});
             call(l, "append", {I(3)});
             return l;
         },
         "[1, 2, 3]"},
        {"insert middle",
         [] {
             nb_obj_t l = L({I(1), I(3)});
             // The new item goes in front of the one at the index: 2 lands before the 3 at index
             // 1.
             call(l, "insert", {I(1), I(2)});
             return l;
         },
         "[1, 2, 3]"},
        {"insert far left",
         [] {
             nb_obj_t l = L({I(1)});
             // -100 plus the length 1 is still negative, so the index is clamped to 0 and no error
             // is raised.
             call(l, "insert", {I(-100), I(0)});
             return l;
         },
         "[0, 1]"},
        {"insert negative",
         [] {
             nb_obj_t l = L({I(1), I(3)});
             // -1 plus the length 2 is 1, so the item goes before the last one and not to the end.
             call(l, "insert", {I(-1), I(2)});
             return l;
         },
         "[1, 2, 3]"},
        {"insert far right",
         [] {
             nb_obj_t l = L({I(1)});
             // An index past the end is clamped to the length, which makes this an append.
             call(l, "insert", {I(100), I(2)});
             return l;
         },
         "[1, 2]"},
        {"pop last",
         [] {
             nb_obj_t l = Lrange(0, 3);
             // The tuple refers to the list, and its repr is taken later, so it shows both the
             // popped item and what the pop left behind.
             return T({call(l, "pop"), l});
         },
         "(2, [0, 1])"},
        {"pop first",
         [] {
             nb_obj_t l = Lrange(0, 3);
             return T({call(l, "pop", {I(0)}), l});
         },
         "(0, [1, 2])"},
        {"pop negative",
         [] {
             nb_obj_t l = Lrange(0, 3);
             // -2 plus the length 3 is index 1. Unlike insert, pop does not clamp: an index out of
             // range is an error.
             return T({call(l, "pop", {I(-2)}), l});
         },
         "(1, [0, 2])"},
        {"remove first equal",
         [] {
             nb_obj_t l = L({I(1), I(2), I(1)});
             // Stops at the first match, so the second 1 stays.
             call(l, "remove", {I(1)});
             return l;
         },
         "[2, 1]"},
        {"reverse",
         [] {
             nb_obj_t l = Lrange(0, 5);
             call(l, "reverse");
             return l;
         },
         "[4, 3, 2, 1, 0]"},
        {"extend with itself",
         [] {
             nb_obj_t l = L({I(1), I(2)});
             // The source grows while it is being copied. Its length must be fixed beforehand, as
             // a walk over the live list would meet its own additions and never end, and growth
             // can move the items, so an old pointer to them must not be used.
             call(l, "extend", {l});
             return l;
         },
         "[1, 2, 1, 2]"},
        {"+= itself",
         [] {
             nb_obj_t l = L({I(1), I(2)});
             // The same aliasing through the operator, which must also return the list as its
             // result.
             return binop(NB_BINARY_OP_INPLACE_ADD, l, l);
         },
         "[1, 2, 1, 2]"},
        {"+= a tuple",
         [] {
             // The in-place operator accepts a tuple on the right, while plain + refuses one, as
             // the Errors test shows.
             return binop(NB_BINARY_OP_INPLACE_ADD, L({I(1)}), T({I(2), I(3)}));
         },
         "[1, 2, 3]"},
        {"extend from a range iterator",
         [] {
             nb_obj_t l = L({});
             call(l, "extend", {make(&nb_type_tuple, {Lrange(0, 3)})});
             return l;
         },
         "[0, 1, 2]"},
        {"clear",
         [] {
             nb_obj_t l = Lrange(0, 9);
             call(l, "clear");
             return l;
         },
         "[]"},
        {"copy is new",
         [] {
             nb_obj_t l = Lrange(0, 2);
             nb_obj_t c = call(l, "copy");
             // Appending to the copy and printing both lists shows that they do not share storage.
             call(c, "append", {I(9)});
             return T({l, c});
         },
         "([0, 1], [0, 1, 9])"},
        {"count",
         [] {
             return call(L({I(1), I(2), I(1)}), "count", {I(1)});
         },
         "2"},
        {"index",
         [] {
             // The search starts at 1, so it passes over the 5 at index 0, yet the answer 2 counts
             // from the start of the list.
             return call(L({I(5), I(6), I(5)}), "index", {I(5), I(1)});
         },
         "2"},
        {"index with end",
         [] {
             // With length 9 the bounds -8 and -5 become 1 and 4. The end is exclusive, so index 3
             // is the last place searched, and the match is there.
             return call(Lrange(0, 9), "index", {I(3), I(-8), I(-5)});
         },
         "3"},
        {"+", [] { return binop(NB_BINARY_OP_ADD, L({I(1)}), L({I(2)})); }, "[1, 2]"},
        {"*",
         [] {
             return binop(NB_BINARY_OP_MULTIPLY, L({I(1), I(2)}), I(3));
         },
         "[1, 2, 1, 2, 1, 2]"},
        {"n * list", [] { return binop(NB_BINARY_OP_MULTIPLY, I(2), L({I(0)})); }, "[0, 0]"},
        {"* negative", [] { return binop(NB_BINARY_OP_MULTIPLY, L({I(1)}), I(-2)); }, "[]"},
        {"* bool", [] { return binop(NB_BINARY_OP_MULTIPLY, L({I(7)}), nb_const_true); }, "[7]"},
        {"list(tuple)",
         [] {
             // The constructor takes its items from another sequence and makes a new list of them.
             return make(&nb_type_list, {T({I(1), I(2)})});
         },
         "[1, 2]"},
        {"list()", [] { return make(&nb_type_list); }, "[]"},
        {"nested repr",
         [] {
             return L({L({}), T({I(1)}), Q("a")});
         },
         "[[], (1,), 'a']"},
    };
    for (const ListCase &c : cases) {
        // Null marks a row that raised: its failure is reported by the line below, and there is
        // nothing to print.
        nb_obj_t result = NB_OBJ_NULL;
        EXPECT_EQ(raises([&] { result = c.run(); }), "(nothing raised)") << c.what;
        if (result != NB_OBJ_NULL) {
            EXPECT_EQ(repr(result), c.expected) << c.what;
        }
    }
}

// The first unequal pair decides, so [2] is more than [1, 5] although it is shorter. If no pair
// differs the shorter list is the lesser one, as with [1] and [1, 0], and two empty lists are
// equal.
TEST_F(ListTest, Comparisons) {
    struct {
        nb_binary_op_t op;
        // Just the elements are kept here; the loop makes the two lists from them, and an empty
        // pair of braces gives an empty list.
        std::initializer_list<nb_obj_t> a, b;
        bool expected;
    } cases[] = {
        {NB_BINARY_OP_EQUAL, {I(1), I(2)}, {I(1), I(2)}, true},
        {NB_BINARY_OP_EQUAL, {I(1), I(2)}, {I(1)}, false},
        {NB_BINARY_OP_NOT_EQUAL, {I(1)}, {I(2)}, true},
        {NB_BINARY_OP_LESS, {I(1), I(2)}, {I(1), I(3)}, true},
        {NB_BINARY_OP_LESS, {I(1)}, {I(1), I(0)}, true},
        {NB_BINARY_OP_LESS, {I(1), I(0)}, {I(1)}, false},
        {NB_BINARY_OP_LESS, {I(1)}, {I(1)}, false},
        {NB_BINARY_OP_LESS_EQUAL, {I(1)}, {I(1)}, true},
        {NB_BINARY_OP_MORE, {I(2)}, {I(1), I(5)}, true},
        {NB_BINARY_OP_MORE_EQUAL, {}, {}, true},
        {NB_BINARY_OP_MORE_EQUAL, {}, {I(0)}, false},
    };
    for (const auto &c : cases) {
        nb_obj_t a = nb_obj_new_list(c.a.size(), c.a.begin());
        nb_obj_t b = nb_obj_new_list(c.b.size(), c.b.begin());
        // Compares with the bool object itself, so an int result such as 1 would not pass for
        // true.
        EXPECT_EQ(binop(c.op, a, b), nb_obj_new_bool(c.expected))
            << repr(a) << " op " << int(c.op) << " " << repr(b);
    }
    // A list equals no tuple; ordering against a tuple is unsupported.
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, L({I(1)}), T({I(1)})), nb_const_false);
    // The operand types appear in the message in the order they were written, left before right.
    EXPECT_EQ(raises([] { binop(NB_BINARY_OP_LESS, L({I(1)}), T({I(1)})); }),
              "TypeError: unsupported types for __lt__: 'list', 'tuple'");
}

TEST_F(ListTest, Errors) {
    // The first two rows both pop an empty list but get different texts: the method reports the
    // index, the direct call to nb_obj_list_pop reports the empty list. A change to one path must
    // not be taken to cover the other.
    struct {
        std::function<void()> run;
        const char *expected;
    } cases[] = {
        {[] { call(L({}), "pop"); }, "IndexError: index out of range"},
        {[] { nb_obj_list_pop(L({}), 0); }, "IndexError: pop from empty list"},
        {[] { get(L({I(1)}), I(1)); }, "IndexError: index out of range"},
        {[] { get(L({I(1)}), I(-2)); }, "IndexError: index out of range"},
        {[] { get(L({I(1)}), Q("x")); }, "TypeError: list indices must be integers, not str"},
        {[] { call(L({I(1)}), "remove", {I(2)}); }, "ValueError: object not in sequence"},
        {[] {
             // The item does occur, but at index 0; a start of 1 equals the length and leaves
             // nothing to search.
             call(L({I(1)}), "index", {I(1), I(1)});
         },
         "ValueError: object not in sequence"},
        {[] {
             // Joining needs a list on both sides; the tuple is not converted.
             binop(NB_BINARY_OP_ADD, L({I(1), I(2)}), T({I(3)}));
         },
         "TypeError: unsupported types for __add__: 'list', 'tuple'"},
        {[] { call(Lrange(0, 3), "sort", {nb_const_none}); },
         "TypeError: extra positional arguments given"},
        {[] {
             set(Lrange(0, 4), slice(NB_OBJ_NULL, NB_OBJ_NULL, I(2)), L({I(0), I(0)}));
         },
         "NotImplementedError: "},
        {[] { del(Lrange(0, 4), slice(NB_OBJ_NULL, NB_OBJ_NULL, I(-1))); },
         "NotImplementedError: "},
        {[] { get(Lrange(0, 4), slice(NB_OBJ_NULL, NB_OBJ_NULL, I(0))); },
         "ValueError: slice step cannot be zero"},
        {[] { nb_obj_hash(L({})); }, "TypeError: unsupported type for __hash__: 'list'"},
        {[] {
             // The ints could not be iterated either, so the message shows that the argument count
             // is checked before the contents.
             make(&nb_type_list, {I(1), I(2)});
         },
         "TypeError: function expected at most 1 arguments, got 2"},
        {[] { make(&nb_type_list, {I(5)}); }, "TypeError: 'int' object isn't iterable"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raises(c.run), c.expected);
    }
}

// Negative bounds first get the length 10 added and are then clamped, to 0..10 for a positive step
// and to -1..9 for a negative one. For (-20, 20, -3) this gives start -1 and stop 9, and going
// down from -1 never heads for 9, so the result is empty.
TEST_F(ListTest, SlicingTakesPythonIndexRules) {
    nb_obj_t n = nb_const_none;
    // A stop of -11 or -100 with a negative step ends up at -1, the place before item 0, which is
    // how item 0 gets included. A bool counts as an int: true as the start is 1.
    struct {
        nb_obj_t start, stop, step;
        const char *expected;
    } cases[] = {
        {n, n, n, "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {I(2), n, n, "[2, 3, 4, 5, 6, 7, 8, 9]"},
        {I(-3), n, n, "[7, 8, 9]"},
        {n, I(-3), n, "[0, 1, 2, 3, 4, 5, 6]"},
        {I(3), I(7), n, "[3, 4, 5, 6]"},
        {I(7), I(3), n, "[]"},
        {I(-100), I(100), n, "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]"},
        {I(100), n, n, "[]"},
        {n, n, I(2), "[0, 2, 4, 6, 8]"},
        {I(1), n, I(3), "[1, 4, 7]"},
        {n, n, I(-1), "[9, 8, 7, 6, 5, 4, 3, 2, 1, 0]"},
        {n, n, I(-2), "[9, 7, 5, 3, 1]"},
        {I(8), I(2), I(-2), "[8, 6, 4]"},
        {I(2), I(8), I(-1), "[]"},
        {I(-1), I(-11), I(-1), "[9, 8, 7, 6, 5, 4, 3, 2, 1, 0]"},
        {I(-20), I(20), I(-3), "[]"},
        {I(5), I(5), n, "[]"},
        {n, I(-100), I(-1), "[9, 8, 7, 6, 5, 4, 3, 2, 1, 0]"},
        {nb_const_true, I(3), n, "[1, 2]"},
    };
    // One list serves the whole table, because reading a slice makes a new list and leaves this
    // one alone.
    nb_obj_t list = Lrange(0, 10);
    for (const auto &c : cases) {
        nb_obj_t s = nb_obj_new_slice(c.start, c.stop, c.step);
        EXPECT_EQ(repr(get(list, s)), c.expected) << repr(s);
    }
}

// Covers replacing a part by fewer, more or no items. The tail has to move when the sizes differ,
// and the slots that become free have to be cleared.
TEST_F(ListTest, SliceAssignmentAndDeletion) {
    // Bounds left out are passed as null here, unlike the None of the slicing test above.
    nb_obj_t n = NB_OBJ_NULL;
    struct {
        nb_obj_t start, stop;
        std::function<nb_obj_t(nb_obj_t)> value; // null result: delete
        const char *expected;
    } cases[] = {
        {I(1), I(3), [](nb_obj_t) { return NB_OBJ_NULL; }, "[0, 3, 4]"},
        {I(1), I(3), [](nb_obj_t) { return L({Q("a")}); }, "[0, 'a', 3, 4]"},
        {I(1), I(1),
         [](nb_obj_t) {
             // The range 1:1 is empty, so nothing is replaced and the two items are inserted
             // before index 1.
             return T({Q("a"), Q("b")});
         },
         "[0, 'a', 'b', 1, 2, 3, 4]"},
        {I(-1), n,
         [](nb_obj_t) {
             // -1 becomes index 4, so one item is replaced by three and the length goes from 5 to
             // 7.
             return L({I(7), I(8), I(9)});
         },
         "[0, 1, 2, 3, 7, 8, 9]"},
        {I(100), n, [](nb_obj_t) { return L({I(5)}); }, "[0, 1, 2, 3, 4, 5]"},
        {n, n, [](nb_obj_t) { return L({}); }, "[]"},
        // The list itself as the value: taken as it was before the change.
        {I(1), I(2), [](nb_obj_t self) { return self; }, "[0, 0, 1, 2, 3, 4, 2, 3, 4]"},
        {n, n, [](nb_obj_t self) { return self; }, "[0, 1, 2, 3, 4]"},
        {I(0), I(4), [](nb_obj_t self) { return self; }, "[0, 1, 2, 3, 4, 4]"},
    };
    for (const auto &c : cases) {
        // Made anew for each row, since the row changes it.
        nb_obj_t list = Lrange(0, 5);
        nb_obj_t s = slice(c.start, c.stop);
        // The list is passed in so that a row can return it as its own value. For 1:2 the five old
        // items replace the single item 1, giving 9 in all; reading the items while the tail moves
        // would pick up shifted ones.
        nb_obj_t value = c.value(list);
        if (value == NB_OBJ_NULL) {
            del(list, s);
        } else {
            set(list, s, value);
        }
        EXPECT_EQ(repr(list), c.expected) << repr(s);
        // The slots past the length stay null for the collector.
        size_t len;
        nb_obj_t *items;
        // Fetched after the change, because growing or shrinking can move the items to another
        // block.
        nb_obj_list_get(list, &len, &items);
        // The allocated size is not among the values of the getter, so it is read from the list
        // structure.
        const nb_obj_list_t *l = nb_obj_to_ptr<const nb_obj_list_t>(list);
        for (size_t i = len; i < l->alloc; ++i) {
            EXPECT_EQ(items[i], NB_OBJ_NULL) << repr(s) << " slot " << i;
        }
    }
}

TEST_F(ListTest, StorageGrowsAndShrinks) {
    nb_obj_t list = L({});
    // Points at the list object, which stays in place while its item storage is replaced, so alloc
    // can be read again after each step.
    const nb_obj_list_t *l = nb_obj_to_ptr<const nb_obj_list_t>(list);
    EXPECT_EQ(l->alloc, 4u);
    for (int i = 0; i < 9; ++i) {
        nb_obj_list_append(list, I(i));
    }
    // The fifth item outgrows 4 slots and the ninth outgrows 8, which brings the storage to 16.
    EXPECT_EQ(l->alloc, 16u);
    // Going down to one item, the length 7 is under half of 16 and gives 8 slots, then the length
    // 3 is under half of 8 and gives 4.
    for (int i = 0; i < 8; ++i) {
        call(list, "pop");
    }
    EXPECT_EQ(repr(list), "[0]");
    EXPECT_EQ(l->alloc, 4u); // halved while less than half used, never below 4
}

TEST_F(ListTest, IterationSeesItemsAppendedMeanwhile) {
    nb_obj_t list = Lrange(0, 3);
    nb_obj_iter_buf_t buf;
    // The iterator lives in this buffer and not on the heap, so the buffer must outlast it.
    // Reusing the buffer further down is fine since the first iterator is finished by then.
    nb_obj_t it = nb_getiter(list, &buf);
    std::string seen;
    nb_obj_t item;
    while ((item = nb_iternext(it)) != NB_OBJ_NULL) {
        seen += repr(item) + " ";
        if (nb_obj_small_int_value(item) < 5) {
            // Items 0 to 4 each append a value three higher, which adds 3 to 7. The items 5, 6 and
            // 7 add nothing, so the walk comes to an end.
            nb_obj_list_append(list, I(nb_obj_small_int_value(item) + 3));
        }
        // A limit for the case that the walk does not end: a failure should show up as a wrong
        // string, not as a hanging test.
        if (seen.size() > 100) {
            break;
        }
    }
    EXPECT_EQ(seen, "0 1 2 3 4 5 6 7 ");
    // Clearing the list ends an iteration in progress.
    it = nb_getiter(list, &buf);
    // Moves the iterator to position 1, so that after the clear its position lies beyond the
    // length 0. It must then report the end and not read an old slot.
    nb_iternext(it);
    call(list, "clear");
    EXPECT_EQ(nb_iternext(it), NB_OBJ_NULL);
}

TEST_F(ListTest, ComparisonSurvivesEqThatEmptiesTheList) {
    nb_obj_t a = L({probe(1), probe(2), probe(3)});
    nb_obj_t b = L({probe(1), probe(2), probe(3)});
    // The hook runs in the middle of the comparison and empties a after the first pair. It
    // captures the local lists by reference, so it is valid only while they are in scope.
    probe_on_eq = [&](nb_obj_t, nb_obj_t) { call(a, "clear"); };
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, a, b), nb_const_false);
    // Exactly one pair was compared: the length has to be read again after each call, and the
    // lengths 0 and 3 then make the lists unequal. With a length kept from the start the walk
    // would go on into cleared slots.
    EXPECT_EQ(probe_eq_count, 1);

    nb_obj_t c = L({probe(1), probe(2), probe(3)});
    nb_obj_t d = L({probe(1), probe(2), probe(3), probe(4)});
    // d starts out as the longer list, so by the old lengths the answer would be true. After the
    // clear it is 3 items against 0, which makes it false.
    probe_on_eq = [&](nb_obj_t, nb_obj_t) { call(d, "clear"); };
    EXPECT_EQ(binop(NB_BINARY_OP_LESS, c, d), nb_const_false); // d became [] during the walk
}

TEST_F(ListTest, IndexAndCountSurviveEqThatShrinksTheList) {
    nb_obj_t list = L({probe(1), probe(2), probe(2), probe(2)});
    // A separate object and not one of the elements, so identity cannot settle the comparison and
    // the hook does run.
    nb_obj_t target = probe(2);
    probe_on_eq = [&](nb_obj_t, nb_obj_t) {
        size_t len;
        nb_obj_t *items;
        nb_obj_list_get(list, &len, &items);
        // Stops the shrinking at two elements. Index 0 does not match and one item goes; index 1
        // matches and another goes; index 2 then equals the length and the count ends at 1.
        if (len > 2) {
            call(list, "pop");
        }
    };
    // Each comparison drops the last element: [1, 2, 2, 2] -> 3 -> 2 elements long.
    EXPECT_EQ(repr(call(list, "count", {target})), "1");
    nb_obj_t list2 = L({probe(1), probe(1), probe(9)});
    // The first comparison empties the list, so the 9 that stood at index 2 is no longer there to
    // be found.
    probe_on_eq = [&](nb_obj_t, nb_obj_t) { call(list2, "clear"); };
    EXPECT_EQ(raises([&] { call(list2, "index", {probe(9)}); }),
              "ValueError: object not in sequence");
}

// Each list holds itself as its second item, so comparing a with b leads back to comparing a with
// b. The equal first items matter: a difference there would end the walk before it recursed.
TEST_F(ListTest, SelfContainingListsHitTheStackCheck) {
    nb_obj_t a = L({I(0)});
    nb_obj_list_append(a, a);
    nb_obj_t b = L({I(0)});
    nb_obj_list_append(b, b);
    // The nesting has no end, so the depth check must turn it into an exception before the C stack
    // runs out.
    EXPECT_EQ(raises([&] { binop(NB_BINARY_OP_EQUAL, a, b); }),
              "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(raises([&] { repr(a); }), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, a, a), nb_const_true); // identity answers first
}

TEST_F(ListTest, SizesAreChecked) {
    // 2^30 - 1 items are a valid length, but no heap holds them.
    EXPECT_EQ(raises([] { binop(NB_BINARY_OP_MULTIPLY, L({I(0)}), I(NB_SMALL_INT_MAX)); }),
              "MemoryError: memory allocation failed, allocating 4294967292 bytes");
    EXPECT_EQ(raises([] {
                  // Two items times 2**30 - 1 is 2**31 - 2, beyond the largest small int, so the
                  // length itself is refused and no memory is asked for.
                  binop(NB_BINARY_OP_MULTIPLY, L({I(0), I(1)}), I(NB_SMALL_INT_MAX));
              }),
              "OverflowError: small int overflow");
    // 2**30 items of 4 bytes are 2**32 bytes, one more than a 32-bit size can hold. The request is
    // reported as 2**32 - 1; a wrapped size of 0 would have seemed to succeed.
    EXPECT_EQ(raises([] { nb_obj_new_list(size_t(1) << 30, nullptr); }),
              "MemoryError: memory allocation failed, allocating 4294967295 bytes");
    // A failed growth leaves the list as it was.
    nb_obj_t list = Lrange(0, 3);
    // Checks just that something is raised. The operand alone takes 2**29 words, or 2**31 bytes,
    // so the failure can come from building it or from the extend.
    EXPECT_NE(raises([&] {
                  call(list, "extend", {binop(NB_BINARY_OP_MULTIPLY, L({I(0)}), I(1 << 29))});
              }),
              "(nothing raised)");
    EXPECT_EQ(repr(list), "[0, 1, 2]");
}
