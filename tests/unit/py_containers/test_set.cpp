// set and frozenset.

#include <algorithm>
#include <functional>
#include <vector>

#include "containers_support.h"

#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objtuple.h"
#include "py/runtime.h"

using SetTest = ContainerTest;

// The elements as a sorted list (table order is not part of the behaviour checked here).
static std::string sorted(nb_obj_t iterable) {
    // Copies the elements into a list first, so sets, frozensets and other iterables take the same
    // path. The elements must be orderable among themselves: ints and strings together would make
    // list.sort raise TypeError.
    nb_obj_t list = to_list(iterable);
    call(list, "sort");
    return repr(list);
}

// Goes through the type's constructor with one temporary list, because the constructor takes a
// single iterable and not the elements as separate arguments. FS({}) therefore passes an empty
// list and still yields an empty frozenset.
static nb_obj_t FS(std::initializer_list<nb_obj_t> items) {
    return make(&nb_type_frozenset, {nb_obj_new_list(items.size(), items.begin())});
}

// Each row holds a lambda, so its operands are built and the operation run inside raises() in the
// loop below. The type column is checked apart from the elements because mixed operands do not all
// give the same result type.
TEST_F(SetTest, Algebra) {
    struct {
        const char *what;
        std::function<nb_obj_t()> run;
        const char *type;
        const char *elements;
    } cases[] = {
        {"|",
         [] {
             return binop(NB_BINARY_OP_OR, S({I(1), I(2)}), S({I(2), I(3)}));
         },
         "set", "[1, 2, 3]"},
        {"&",
         [] {
             return binop(NB_BINARY_OP_AND, S({I(1), I(2)}), S({I(2), I(3)}));
         },
         "set", "[2]"},
        {"-",
         [] {
             return binop(NB_BINARY_OP_SUBTRACT, S({I(1), I(2)}), S({I(2), I(3)}));
         },
         "set", "[1]"},
        {"^",
         [] {
             return binop(NB_BINARY_OP_XOR, S({I(1), I(2)}), S({I(2), I(3)}));
         },
         "set", "[1, 3]"},
        {"frozenset & set",
         [] {
             // With a frozenset on the left, & still yields a plain set, while the | and - rows
             // below keep the left operand's type. Code that relies on the result being hashable
             // has to take this difference into account.
             return binop(NB_BINARY_OP_AND, FS({I(1), I(2)}), S({I(2)}));
         },
         "set", "[2]"},
        {"frozenset | set",
         [] {
             return binop(NB_BINARY_OP_OR, FS({I(1), I(2)}), S({I(3)}));
         },
         "frozenset", "[1, 2, 3]"},
        {"frozenset - set",
         [] {
             return binop(NB_BINARY_OP_SUBTRACT, FS({I(1), I(2)}), S({I(1)}));
         },
         "frozenset", "[2]"},
        {"frozenset |= set", [] { return binop(NB_BINARY_OP_INPLACE_OR, FS({I(1)}), S({I(3)})); },
         "frozenset", "[1, 3]"},
        {"union one iterable", [] { return call(S({I(1)}), "union", {Lrange(0, 3)}); }, "set",
         "[0, 1, 2]"},
        {"intersection list",
         [] {
             // The method accepts a list where the operator needs a set. The 1 is missing from the
             // list and the 5 from the frozenset, so only 2 is left, again in a plain set.
             return call(FS({I(1), I(2)}), "intersection", {L({I(2), I(5)})});
         },
         "set", "[2]"},
        {"difference many",
         [] {
             // All arguments are subtracted in one call, whatever iterable each one is: {1, 2, 3}
             // loses 1 to the list and 3 to the tuple.
             return call(S({I(1), I(2), I(3)}), "difference", {L({I(1)}), T({I(3)})});
         },
         "set", "[2]"},
        {"difference none", [] { return call(S({I(1)}), "difference"); }, "set", "[1]"},
        {"symmetric_difference repeats",
         [] {
             // A repeated item in the argument must count once. Toggling item by item would add 2,
             // take it out again and then drop 1, leaving []; treating the list as the set {1, 2}
             // gives [2].
             return call(S({I(1)}), "symmetric_difference", {L({I(2), I(2), I(1)})});
         },
         "set", "[2]"},
        {"update many",
         [] {
             nb_obj_t s = S({});
             // The set is changed in place, so the lambda returns s and not the result of the
             // call; the other *_update rows do the same.
             call(s, "update", {L({I(1)}), T({I(2)}), S({I(3)})});
             return s;
         },
         "set", "[1, 2, 3]"},
        {"difference_update",
         [] {
             nb_obj_t s = S({I(1), I(2), I(3)});
             call(s, "difference_update", {L({I(1)}), L({I(2)})});
             return s;
         },
         "set", "[3]"},
        {"intersection_update",
         [] {
             nb_obj_t s = S({I(1), I(2), I(3)});
             // The 9 occurs only in the argument and must not be added, while 1 is dropped because
             // the argument lacks it.
             call(s, "intersection_update", {L({I(3), I(2), I(9)})});
             return s;
         },
         "set", "[2, 3]"},
        {"symmetric_difference_update",
         [] {
             nb_obj_t s = S({I(1), I(2)});
             // The shared 2 is removed and the new 3 is added, so {1, 2} becomes {1, 3}.
             call(s, "symmetric_difference_update", {S({I(2), I(3)})});
             return s;
         },
         "set", "[1, 3]"},
        {"&= itself",
         [] {
             nb_obj_t s = S({I(1), I(2)});
             // Both operands are the same object here and in the next two rows, so the set being
             // changed is also the one being read. Intersecting a set with itself must keep all
             // elements.
             return binop(NB_BINARY_OP_INPLACE_AND, s, s);
         },
         "set", "[1, 2]"},
        {"-= itself",
         [] {
             nb_obj_t s = S({I(1), I(2)});
             // Removing elements while walking the same table could skip some; the result must be
             // completely empty.
             return binop(NB_BINARY_OP_INPLACE_SUBTRACT, s, s);
         },
         "set", "[]"},
        {"^= itself",
         [] {
             nb_obj_t s = S({I(1), I(2)});
             return binop(NB_BINARY_OP_INPLACE_XOR, s, s);
         },
         "set", "[]"},
        {"copy frozenset", [] { return call(FS({I(4)}), "copy"); }, "frozenset", "[4]"},
        {"set(range)", [] { return make(&nb_type_set, {make(&nb_type_range, {I(3)})}); }, "set",
         "[0, 1, 2]"},
        {"set()", [] { return make(&nb_type_set); }, "set", "[]"},
    };
    for (const auto &c : cases) {
        // Stays null if the lambda raises, so a failed row is reported once and the type and
        // element checks are not run on a null object.
        nb_obj_t result = NB_OBJ_NULL;
        EXPECT_EQ(raises([&] { result = c.run(); }), "(nothing raised)") << c.what;
        if (result != NB_OBJ_NULL) {
            EXPECT_STREQ(nb_obj_get_type_str(result), c.type) << c.what;
            EXPECT_EQ(sorted(result), c.elements) << c.what;
        }
    }
}

TEST_F(SetTest, ComparisonsAndMembership) {
    struct {
        nb_binary_op_t op;
        // For NB_BINARY_OP_IN, a is the element looked for and b the container, matching the
        // reading order of "a in b".
        nb_obj_t a, b;
        bool expected;
    } cases[] = {
        {NB_BINARY_OP_EQUAL, S({I(1)}), FS({I(1)}), true},
        {NB_BINARY_OP_EQUAL, FS({I(1)}), S({I(1)}), true},
        {NB_BINARY_OP_EQUAL, S({I(1)}), L({I(1)}), false},
        {NB_BINARY_OP_EQUAL, S({I(1), I(2)}), S({I(2), I(1)}), true},
        {NB_BINARY_OP_EQUAL, S({I(1)}), S({I(2)}), false},
        {NB_BINARY_OP_NOT_EQUAL, S({I(1)}), S({I(1), I(2)}), true},
        {NB_BINARY_OP_LESS, S({I(1)}), S({I(1), I(2)}), true},
        {NB_BINARY_OP_LESS, S({I(1)}), S({I(1)}), false},
        {NB_BINARY_OP_LESS_EQUAL, S({I(1)}), S({I(1)}), true},
        {NB_BINARY_OP_MORE, S({I(1), I(2)}), FS({I(2)}), true},
        {NB_BINARY_OP_MORE_EQUAL, S({I(1)}), S({I(1), I(2)}), false},
        {NB_BINARY_OP_IN, I(2), S({I(1), I(2)}), true},
        {NB_BINARY_OP_IN, L({}), FS({}), false},
    };
    // The operands were built with the table, so only the operator itself runs inside raises(). In
    // the last row an unhashable list is looked up in an empty frozenset, which must answer False
    // and not raise the TypeError that hashing a list gives.
    for (const auto &c : cases) {
        nb_obj_t r = NB_OBJ_NULL;
        EXPECT_EQ(raises([&] { r = binop(c.op, c.a, c.b); }), "(nothing raised)");
        // Compares the object handle with the True or False constant, so a result that is merely
        // truthy does not pass.
        EXPECT_EQ(r, nb_obj_new_bool(c.expected))
            << repr(c.a) << " op " << int(c.op) << " " << repr(c.b);
    }
    // The named methods take any iterable: {1} lies within 0, 1, 2, while the 7 in the next check
    // does not.
    EXPECT_EQ(call(S({I(1)}), "issubset", {Lrange(0, 3)}), nb_const_true);
    EXPECT_EQ(call(S({I(1), I(7)}), "issubset", {Lrange(0, 3)}), nb_const_false);
    EXPECT_EQ(call(S({I(1), I(2)}), "issuperset", {L({I(2)})}), nb_const_true);
    EXPECT_EQ(call(S({I(1), I(2)}), "isdisjoint", {L({I(3)})}), nb_const_true);
    // One shared element, the 2, is enough to make the answer False, even though it comes after a
    // 3 that does not match.
    EXPECT_EQ(call(S({I(1), I(2)}), "isdisjoint", {L({I(3), I(2)})}), nb_const_false);
    EXPECT_EQ(call(S({I(1)}), "__contains__", {I(1)}), nb_const_true);
    // The operator refuses a list although the union method accepts an iterable; it must raise and
    // not convert the operand.
    EXPECT_EQ(raises([] { binop(NB_BINARY_OP_OR, S({I(1)}), L({I(2)})); }),
              "TypeError: unsupported types for __or__: 'set', 'list'");
}

TEST_F(SetTest, MethodsAndErrors) {
    nb_obj_t s = S({I(1), I(2)});
    call(s, "add", {I(3)});
    // Discarding an absent element is silent, whereas remove raises KeyError for one, as the table
    // below checks.
    call(s, "discard", {I(9)});
    call(s, "remove", {I(1)});
    EXPECT_EQ(sorted(s), "[2, 3]");
    nb_obj_t popped = call(s, "pop");
    // Which element pop takes depends on the table order, so either remaining one is accepted.
    EXPECT_TRUE(popped == I(2) || popped == I(3));
    call(s, "clear");
    EXPECT_EQ(repr(s), "set()");
    struct {
        std::function<void()> run;
        const char *expected;
    } cases[] = {
        {[] { call(S({}), "pop"); }, "KeyError: pop from empty set"},
        {[] { call(S({}), "remove", {I(4)}); }, "KeyError: 4"},
        {[] {
             // The receiver is counted as an argument, so two iterables are reported as 3 given
             // where 2 are allowed. Unlike update and difference, union takes exactly one
             // iterable.
             call(S({}), "union", {L({}), L({})});
         },
         "TypeError: function takes 2 positional arguments but 3 were given"},
        {[] { call(FS({}), "add", {I(1)}); },
         "AttributeError: 'frozenset' object has no attribute 'add'"},
        {[] { S({L({})}); }, "TypeError: unsupported type for __hash__: 'list'"},
        {[] { nb_obj_hash(S({})); }, "TypeError: unsupported type for __hash__: 'set'"},
        {[] {
             // The constructor counts only what it is passed, so here two lists are reported as 2.
             make(&nb_type_set, {L({}), L({})});
         },
         "TypeError: function expected at most 1 arguments, got 2"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raises(c.run), c.expected);
    }
}

// The non-empty sets printed here have one element each, which keeps the expected text independent
// of table order.
TEST_F(SetTest, PrintingAndHashing) {
    EXPECT_EQ(repr(S({})), "set()");
    EXPECT_EQ(repr(FS({})), "frozenset()");
    EXPECT_EQ(repr(S({I(1)})), "{1}");
    EXPECT_EQ(repr(FS({I(1)})), "frozenset({1})");
    // Equal frozensets hash alike whatever their insertion order and table history.
    nb_obj_t a = FS({I(1), I(2), I(3), Q("x")});
    // The extra 9 is inserted and then subtracted, so b reaches the same elements as a by another
    // route and in another order.
    nb_obj_t b = make(&nb_type_frozenset, {L({Q("x"), I(3), I(9), I(2), I(1)})});
    b = binop(NB_BINARY_OP_SUBTRACT, b, S({I(9)}));
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, a, b), nb_const_true);
    EXPECT_EQ(nb_obj_hash(a), nb_obj_hash(b));
    // A frozenset can be a set element and a dict key.
    nb_obj_t outer = S({a});
    // The lookup uses b although a was stored. They are distinct objects, so it succeeds only
    // through equal hashes and equality, not through identity.
    EXPECT_EQ(binop(NB_BINARY_OP_IN, b, outer), nb_const_true);
}

TEST_F(SetTest, IterationWalksTheTableLive) {
    nb_obj_t s = S({I(1), I(2), I(3)});
    // The iterator is given this buffer, which is declared in the test body so that it outlives
    // both nb_iternext calls.
    nb_obj_iter_buf_t buf;
    nb_obj_t it = nb_getiter(s, &buf);
    EXPECT_NE(nb_iternext(it), NB_OBJ_NULL);
    // Two elements are still unvisited when the set is cleared. The next step must report the end
    // with NB_OBJ_NULL and not return an element from before the clear.
    call(s, "clear");
    EXPECT_EQ(nb_iternext(it), NB_OBJ_NULL); // the freed table is not read
}
