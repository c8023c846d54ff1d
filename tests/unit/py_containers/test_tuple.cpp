// tuple, named tuples and attribute tuples.

#include <functional>

#include "containers_support.h"

#include "py/objattrtuple.h"
#include "py/objlist.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"

using TupleTest = ContainerTest;

// Results are compared by their printed form, so one table can cover operations that return
// tuples, ints and bools.
TEST_F(TupleTest, ConstructionPrintingAndOperators) {
    struct {
        const char *what;
        std::function<nb_obj_t()> run;
        const char *expected;
    } cases[] = {
        {"()", [] { return T({}); }, "()"},
        {"(1,)", [] { return T({I(1)}); }, "(1,)"},
        {"(1, 'a')",
         [] {
             return T({I(1), Q("a")});
         },
         "(1, 'a')"},
        {"tuple()", [] { return make(&nb_type_tuple); }, "()"},
        {"tuple(list)", [] { return make(&nb_type_tuple, {Lrange(0, 3)}); }, "(0, 1, 2)"},
        {"tuple(iterator)",
         [] { return make(&nb_type_tuple, {nb_getiter(Lrange(0, 9), nullptr)}); },
         "(0, 1, 2, 3, 4, 5, 6, 7, 8)"},
        {"+",
         [] {
             return binop(NB_BINARY_OP_ADD, T({I(1)}), T({I(2), I(3)}));
         },
         "(1, 2, 3)"},
        {"+=", [] { return binop(NB_BINARY_OP_INPLACE_ADD, T({I(1)}), T({})); }, "(1,)"},
        {"*",
         [] {
             return binop(NB_BINARY_OP_MULTIPLY, T({I(1), I(2)}), I(2));
         },
         "(1, 2, 1, 2)"},
        {"n * tuple", [] { return binop(NB_BINARY_OP_MULTIPLY, I(2), T({I(1)})); }, "(1, 1)"},
        {"* 0", [] { return binop(NB_BINARY_OP_MULTIPLY, T({I(1)}), I(0)); }, "()"},
        {"n * t", [] { return binop(NB_BINARY_OP_INPLACE_MULTIPLY, T({I(1)}), I(-3)); }, "()"},
        {"[1:]",
         [] {
             // NB_OBJ_NULL stands for an omitted slice bound, so this is t[1:].
             return get(T({I(1), I(2), I(3)}), slice(I(1), NB_OBJ_NULL));
         },
         "(2, 3)"},
        {"[-2:-1]",
         [] {
             // Negative bounds count from the end: with three items, -2 becomes 1 and -1 becomes
             // 2, which selects only the item at index 1.
             return get(T({I(1), I(2), I(3)}), slice(I(-2), I(-1)));
         },
         "(2,)"},
        {"[5:]", [] { return get(T({I(1)}), slice(I(5), NB_OBJ_NULL)); }, "()"},
        {"[-1]",
         [] {
             return get(T({I(1), I(2)}), I(-1));
         },
         "2"},
        {"count",
         [] {
             return call(T({I(1), I(1), I(2)}), "count", {I(1)});
         },
         "2"},
        {"index",
         [] {
             // The item 2 is found at position 2, so the expected text is the index and only
             // happens to equal the value.
             return call(T({I(1), I(1), I(2)}), "index", {I(2)});
         },
         "2"},
        {"<",
         [] {
             // All shared positions are equal, so length decides: the two-item tuple is a prefix
             // of the longer one and therefore less, whatever the extra item is.
             return binop(NB_BINARY_OP_LESS, T({I(1), I(2)}), T({I(1), I(2), I(0)}));
         },
         "True"},
        {">=",
         [] {
             // The first pair, 2 against 1, settles the order; neither the 9 nor the greater
             // length of the right side counts.
             return binop(NB_BINARY_OP_MORE_EQUAL, T({I(2)}), T({I(1), I(9)}));
         },
         "True"},
        {"== list", [] { return binop(NB_BINARY_OP_EQUAL, T({I(1)}), L({I(1)})); }, "False"},
        {"in",
         [] {
             return binop(NB_BINARY_OP_IN, I(2), T({I(1), I(2)}));
         },
         "True"},
    };
    for (const auto &c : cases) {
        // A row that raises leaves this null, and its text check is then skipped.
        nb_obj_t result = NB_OBJ_NULL;
        EXPECT_EQ(raises([&] { result = c.run(); }), "(nothing raised)") << c.what;
        if (result != NB_OBJ_NULL) {
            EXPECT_EQ(repr(result), c.expected) << c.what;
        }
    }
    // Compares handles, not contents: building an empty tuple must return the one shared constant.
    EXPECT_EQ(T({}), nb_const_empty_tuple);
    nb_obj_t t = T({I(1)});
    EXPECT_EQ(make(&nb_type_tuple, {t}), t); // an exact tuple is its own tuple()
}

TEST_F(TupleTest, Errors) {
    struct {
        std::function<void()> run;
        const char *expected;
    } cases[] = {
        {[] {
             get(T({I(1), I(2)}), slice(NB_OBJ_NULL, NB_OBJ_NULL, I(2)));
         },
         "NotImplementedError: only slices with step=1 (aka None) are supported"},
        {[] { set(T({I(1)}), I(0), I(2)); },
         "TypeError: 'tuple' object doesn't support item assignment"},
        {[] { del(T({I(1)}), I(0)); }, "TypeError: 'tuple' object doesn't support item deletion"},
        {[] { get(T({I(1)}), I(1)); }, "IndexError: index out of range"},
        {[] { binop(NB_BINARY_OP_ADD, T({I(1)}), L({I(2)})); },
         "TypeError: unsupported types for __add__: 'tuple', 'list'"},
        {[] {
             // Hashing a tuple hashes its items, so the error names the inner list and not the
             // tuple. A tuple is hashable only if everything in it is.
             nb_obj_hash(T({I(1), L({})}));
         },
         "TypeError: unsupported type for __hash__: 'list'"},
        {[] { call(T({}), "index", {I(0)}); }, "ValueError: object not in sequence"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(raises(c.run), c.expected);
    }
}

TEST_F(TupleTest, HashFollowsTheItems) {
    // The two tuples are built separately, nested part included, so equal hashes must come from
    // the contents and not from object identity.
    nb_obj_t a = T({I(1), T({Q("x"), I(2)})});
    nb_obj_t b = T({I(1), T({Q("x"), I(2)})});
    EXPECT_EQ(nb_obj_hash(a), nb_obj_hash(b));
    // Only the innermost item differs, 3 for 2, which shows that the hash takes nested tuples into
    // account.
    EXPECT_NE(nb_obj_hash(a), nb_obj_hash(T({I(1), T({Q("x"), I(3)})})));
    EXPECT_TRUE(
        nb_obj_is_small_int(nb_obj_hash(T({})))); // the empty tuple's address as a small int
}

TEST_F(TupleTest, DeeplyNestedHashingHitsTheStackCheck) {
    nb_obj_t t = T({});
    // Each round wraps the previous tuple in a new one-item tuple, giving 10000 levels above the
    // empty tuple.
    for (int i = 0; i < 10000; ++i) {
        t = T({t});
    }
    keep(t);
    // Hashing goes down one level at a time, so this depth must end in a RuntimeError that can be
    // caught and not in an overflow of the native stack.
    EXPECT_EQ(raises([&] { nb_obj_hash(t); }), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(raises([&] { binop(NB_BINARY_OP_EQUAL, t, T({get(t, I(0))})); }),
              "(nothing raised)"); // same inner object: identity stops the walk
}

TEST_F(TupleTest, SizesAreChecked) {
    // The repeat count is itself a valid small int, so the request gets as far as the allocation.
    // The size in the message is the largest 32-bit value, not a small number left over from a
    // wrapped multiplication.
    EXPECT_EQ(raises([] { binop(NB_BINARY_OP_MULTIPLY, T({I(0)}), I(NB_SMALL_INT_MAX)); }),
              "MemoryError: memory allocation failed, allocating 4294967295 bytes");
    EXPECT_EQ(raises([] {
                  // Two items times 2^29 would be 2^30 items. The item count itself is refused
                  // here, hence OverflowError and not the MemoryError of the other two cases.
                  binop(NB_BINARY_OP_MULTIPLY, T({I(0), I(0)}), I(1 << 29));
              }),
              "OverflowError: small int overflow");
    // At four bytes an item, 2^30 items need 2^32 bytes, one more than a 32-bit size can hold.
    // Without a check the size would wrap to 0 and the allocation would appear to succeed.
    EXPECT_EQ(raises([] { nb_obj_new_tuple(size_t(1) << 30, nullptr); }),
              "MemoryError: memory allocation failed, allocating 4294967295 bytes");
}

TEST_F(TupleTest, NamedTuples) {
    // The field names may come as one string separated by spaces, as here, or as a list of
    // strings, as for Q3 below.
    nb_obj_t point = nb_obj_new_namedtuple_type(Q("P"), Q("x y"));
    keep(point);
    const nb_obj_type_t *P = nb_obj_to_ptr<const nb_obj_type_t>(point);
    // Positional arguments fill the fields from the left and keywords fill the rest by name: x
    // gets 1 and y gets 2.
    nb_obj_t p = make(P, {I(1)}, {{"y", I(2)}});
    EXPECT_EQ(repr(p), "P(x=1, y=2)");
    EXPECT_EQ(nb_load_attr(p, qstr_from_str("y")), I(2));
    EXPECT_EQ(get(p, I(0)), I(1));
    // A slice is a plain tuple and loses the type name and the field names.
    EXPECT_EQ(repr(get(p, slice(I(1), NB_OBJ_NULL))), "(2,)");
    // Equality with a plain tuple is checked with the operands both ways round, since the named
    // tuple has to be recognised on either side.
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, p, T({I(1), I(2)})), nb_const_true);
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, T({I(1), I(2)}), p), nb_const_true);
    // A named tuple equals the plain tuple with the same items, so the hashes must agree too;
    // otherwise the two could not stand in for each other as dict keys.
    EXPECT_EQ(nb_obj_hash(p), nb_obj_hash(T({I(1), I(2)})));
    EXPECT_EQ(repr(to_list(p)), "[1, 2]");
    size_t len;
    nb_obj_t *items;
    nb_obj_get_array(p, &len, &items); // tuple-like for the core too
    EXPECT_EQ(len, 2u);

    nb_obj_t fields_list = nb_obj_new_namedtuple_type(Q("Q3"), L({Q("a"), Q("b"), Q("c")}));
    const nb_obj_type_t *Q3 = nb_obj_to_ptr<const nb_obj_type_t>(keep(fields_list));
    EXPECT_EQ(repr(make(Q3, {I(1), I(2), I(3)})), "Q3(a=1, b=2, c=3)");
    // Returns the zero-based position of the field, so c, the third one, gives 2; an unknown name
    // gives -1 and raises nothing.
    EXPECT_EQ(nb_obj_namedtuple_find_field(nb_obj_namedtuple_type(Q3), qstr_from_str("c")), 2);
    EXPECT_EQ(nb_obj_namedtuple_find_field(nb_obj_namedtuple_type(Q3), qstr_from_str("d")), -1);

    struct {
        std::function<void()> run;
        const char *expected;
    } errors[] = {
        {[&] { make(P, {I(1)}); },
         "TypeError: function takes 2 positional arguments but 1 were given"},
        {[&] {
             // Both faults are present, as y is missing and z is unknown; the unknown keyword is
             // the one reported.
             make(P, {I(1)}, {{"z", I(2)}});
         },
         "TypeError: unexpected keyword argument 'z'"},
        {[&] {
             // The positional 1 has already filled x, so the keyword must be rejected and not
             // overwrite it.
             make(P, {I(1)}, {{"x", I(2)}});
         },
         "TypeError: function got multiple values for argument 'x'"},
        {[&] { nb_store_attr(p, qstr_from_str("x"), I(3)); },
         "AttributeError: can't set attribute"},
        {[&] { nb_load_attr(p, qstr_from_str("z")); },
         "AttributeError: 'P' object has no attribute 'z'"},
        {[&] { nb_load_attr(p, qstr_from_str("count")); },
         "AttributeError: 'P' object has no attribute 'count'"},
    };
    // The last row records that the tuple method count cannot be reached through a named tuple,
    // although plain tuples have it.
    for (const auto &e : errors) {
        EXPECT_EQ(raises(e.run), e.expected);
    }
}

// A read-only named-tuple type, as library modules define them.
static constinit const auto test_struct_type =
    nb_namedtuple_type_build(NB_QSTR_range, NB_QSTR_start, NB_QSTR_stop);

TEST_F(TupleTest, ReadOnlyNamedTupleTypes) {
    // The type was built at compile time from interned names: the first is the type's name,
    // "range", and the others are its fields in order. It is used through a const pointer, so
    // creating instances must not need to write to it.
    const nb_obj_type_t *type = &test_struct_type.type;
    nb_obj_t r = make(type, {I(1), I(5)});
    EXPECT_EQ(repr(r), "range(start=1, stop=5)");
    EXPECT_EQ(nb_load_attr(r, NB_QSTR_stop), I(5));
}

// Names are matched to items by position, so their order must follow the items array: name goes
// with items[0] and version with items[1].
static const qstr impl_fields[] = {NB_QSTR_name, NB_QSTR_version};

TEST_F(TupleTest, AttributeTuples) {
    nb_obj_t items[] = {Q("kelpie"), T({I(1), I(0)})};
    nb_obj_t t = nb_obj_new_attrtuple(impl_fields, 2, items);
    EXPECT_EQ(repr(t), "(name='kelpie', version=(1, 0))");
    EXPECT_EQ(nb_load_attr(t, NB_QSTR_name), Q("kelpie"));
    // Indexing returns the same object that was put in, so the handles can be compared directly.
    EXPECT_EQ(get(t, I(1)), items[1]);
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, t, T({items[0], items[1]})), nb_const_false)
        << "a plain tuple compares only with its own type";
    // Ordering accepts the mixed pair that equality rejects; 'a' against 'kelpie' decides it at
    // the first item.
    EXPECT_EQ(binop(NB_BINARY_OP_LESS, T({Q("a")}), t), nb_const_true);
    // The reported type name is the same as for a plain tuple, so the name cannot be used to tell
    // the two kinds apart.
    EXPECT_STREQ(nb_obj_get_type_str(t), "tuple");
    EXPECT_EQ(raises([&] { nb_store_attr(t, NB_QSTR_name, I(1)); }),
              "AttributeError: can't set attribute 'name'");
}
