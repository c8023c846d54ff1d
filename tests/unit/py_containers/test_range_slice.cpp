// range and slice objects.

#include <climits>

#include "containers_support.h"

#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"

using RangeTest = ContainerTest;

// Checks the length in two ways, computed and by walking. For (0, 10, 3) the span 10 divided by 3
// rounds up to 4 values, 0 to 9. A step that leads away from the stop gives an empty range, not an
// error.
TEST_F(RangeTest, LengthsValuesAndPrinting) {
    struct {
        std::initializer_list<nb_obj_t> args;
        const char *repr;
        const char *values;
    } cases[] = {
        {{I(5)}, "range(0, 5)", "[0, 1, 2, 3, 4]"},
        {{I(2), I(5)}, "range(2, 5)", "[2, 3, 4]"},
        {{I(0), I(10), I(3)}, "range(0, 10, 3)", "[0, 3, 6, 9]"},
        {{I(10), I(0), I(-3)}, "range(10, 0, -3)", "[10, 7, 4, 1]"},
        {{I(0), I(10), I(-1)}, "range(0, 10, -1)", "[]"},
        {{I(5), I(5)}, "range(5, 5)", "[]"},
        {{I(-3)}, "range(0, -3)", "[]"},
        {{nb_const_true, I(3)}, "range(1, 3)", "[1, 2]"},
    };
    for (const auto &c : cases) {
        // A step of 1 is left out of the repr, and a bool argument is stored as an int, so true
        // prints as 1.
        nb_obj_t r = make(&nb_type_range, c.args);
        EXPECT_EQ(repr(r), c.repr);
        nb_obj_t values = to_list(r);
        EXPECT_EQ(repr(values), c.values) << c.repr;
        // The length comes from arithmetic and the list from iteration, so the two must agree, and
        // the truth below must follow from the same length.
        EXPECT_EQ(nb_obj_len(r), nb_obj_len(values)) << c.repr;
        EXPECT_EQ(nb_obj_is_true(r), nb_obj_is_true(values)) << c.repr;
    }
}

TEST_F(RangeTest, IndexingSlicingAndAttributes) {
    nb_obj_t r = make(&nb_type_range, {I(10)});
    // A slice of a range is again a range, with its bounds worked out and no items created.
    EXPECT_EQ(repr(get(r, slice(I(2), I(8), I(2)))), "range(2, 8, 2)");
    // The values are 1, 4 and so on up to 19. Reversed, the start is the last value, 19, the stop
    // lies one step before the first, 1 - 3 = -2, and the step changes sign.
    EXPECT_EQ(repr(get(make(&nb_type_range, {I(1), I(20), I(3)}),
                       slice(NB_OBJ_NULL, NB_OBJ_NULL, I(-1)))),
              "range(19, -2, -3)");
    EXPECT_EQ(repr(to_list(get(make(&nb_type_range, {I(1), I(20), I(3)}),
                               slice(NB_OBJ_NULL, NB_OBJ_NULL, I(-1))))),
              "[19, 16, 13, 10, 7, 4, 1]");
    EXPECT_EQ(get(r, I(-1)), I(9));
    // Computed as start + index * step: 5 + 2 * -2 = 1.
    EXPECT_EQ(get(make(&nb_type_range, {I(5), I(-5), I(-2)}), I(2)), I(1));
    EXPECT_EQ(nb_load_attr(make(&nb_type_range, {I(1), I(9), I(2)}), NB_QSTR_step), I(2));
    EXPECT_EQ(nb_load_attr(r, NB_QSTR_start), I(0));
    EXPECT_EQ(binop(NB_BINARY_OP_IN, I(3), r), nb_const_true);
    // The stop value does not belong to the range.
    EXPECT_EQ(binop(NB_BINARY_OP_IN, I(10), r), nb_const_false);

    struct {
        std::function<void()> run;
        const char *expected;
    } errors[] = {
        {[&] { get(r, I(10)); }, "IndexError: index out of range"},
        {[&] { get(r, I(-11)); }, "IndexError: index out of range"},
        {[&] { get(r, Q("a")); }, "TypeError: range indices must be integers, not str"},
        {[&] {
             make(&nb_type_range, {I(1), I(2), I(0)});
         },
         "ValueError: range step cannot be zero"},
        {[&] { make(&nb_type_range); },
         "TypeError: function missing 1 required positional arguments"},
        {[&] { set(r, I(0), I(1)); }, "TypeError: 'range' object doesn't support item assignment"},
        {[&] { nb_store_attr(r, NB_QSTR_start, I(1)); },
         "AttributeError: can't set attribute 'start'"},
    };
    for (const auto &e : errors) {
        EXPECT_EQ(raises(e.run), e.expected);
    }
    // Two equal ranges are still different objects; a range hashes by identity.
    nb_obj_t a = make(&nb_type_range, {I(1), I(2)});
    nb_obj_t b = make(&nb_type_range, {I(1), I(2)});
    EXPECT_EQ(binop(NB_BINARY_OP_EQUAL, a, b), nb_const_false);
    // Hashes one object twice: the call must not raise, and the value must stay the same.
    EXPECT_EQ(nb_obj_hash(a), nb_obj_hash(a));
}

TEST_F(RangeTest, LengthAndIterationUse64BitArithmetic) {
    // The full span of a 32-bit int has 2**32 - 1 values, more than the 32-bit difference of the
    // bounds could express.
    EXPECT_EQ(nb_range_len(INT_MIN, INT_MAX, 1), (int64_t(1) << 32) - 1);
    EXPECT_EQ(nb_range_len(INT_MAX, INT_MIN, -1), (int64_t(1) << 32) - 1);
    // The step is larger than the span of 15, but the start itself still counts, so the division
    // must round up to 1.
    EXPECT_EQ(nb_range_len(INT_MAX - 15, INT_MAX, 100), 1);
    // The three values are INT_MIN, -1 and INT_MAX - 1; one step further would pass the stop.
    EXPECT_EQ(nb_range_len(INT_MIN, INT_MAX, INT_MAX), 3);
    // range(2**31 - 16, 2**31 - 1, 100) has one value: stepping past the end must not wrap to
    // negative values and go on. (The value itself is beyond the small-int range: without the
    // integer type's big ints making it raises, with them it is returned.)
    struct {
        nb_int_t start, stop, step;
    } cases[] = {{INT_MAX - 15, INT_MAX, 100}, {INT_MIN + 15, INT_MIN, -100}};
    for (const auto &c : cases) {
        nb_obj_iter_buf_t buf;
        // Takes plain C integers, which lets the test use bounds beyond the small-int range
        // without making objects for them.
        nb_obj_t it = nb_obj_new_range_iterator(c.start, c.stop, c.step, &buf);
        int steps = 0;
        // Five rounds at most, so an iterator that wrapped around and went on fails the count
        // below and does not loop without end.
        for (int i = 0; i < 5; ++i) {
            nb_obj_t v = NB_OBJ_NULL;
            catch_exc([&] { v = nb_iternext(it); });
            ++steps;
            // Null in the first round can also mean that making the value raised, so only from the
            // second round on is it taken as the end.
            if (v == NB_OBJ_NULL && i > 0) {
                break;
            }
        }
        EXPECT_EQ(steps, 2) << c.start; // one value (or its OverflowError), then the end
    }
    // Within the small-int range the same stepping gives the values.
    nb_obj_t r = make(&nb_type_range, {I(NB_SMALL_INT_MAX - 15), I(NB_SMALL_INT_MAX), I(100)});
    EXPECT_EQ(repr(to_list(r)), "[1073741808]");
}

using SliceTest = ContainerTest;

// The indices are worked out for a length of 10. With a negative step a stop of -1 is the place
// before item 0, not the last item. For (-20, 20, -3) the start -10 is raised to -1 and the stop
// is lowered to 9. A start of 7 with a stop of 3 is kept as it is, not reordered.
TEST_F(SliceTest, IndicesFollowPythonRules) {
    nb_obj_t n = nb_const_none;
    struct {
        nb_obj_t start, stop, step;
        const char *expected;
    } cases[] = {
        {n, n, n, "(0, 10, 1)"},
        {I(-3), n, n, "(7, 10, 1)"},
        {I(7), I(3), n, "(7, 3, 1)"},
        {I(100), n, n, "(10, 10, 1)"},
        {n, n, I(-1), "(9, -1, -1)"},
        {I(8), I(2), I(-2), "(8, 2, -2)"},
        {I(-20), I(20), I(-3), "(-1, 9, -3)"},
        {n, I(-100), I(-1), "(9, -1, -1)"},
        {I(-100), I(100), n, "(0, 10, 1)"},
    };
    for (const auto &c : cases) {
        nb_obj_t s = make(&nb_type_slice, {c.start, c.stop, c.step});
        EXPECT_EQ(repr(call(s, "indices", {I(10)})), c.expected) << repr(s);
    }
}

TEST_F(SliceTest, ConstructionAttributesAndErrors) {
    // A single argument is the stop, as with range, and the other two stay None.
    nb_obj_t s = make(&nb_type_slice, {I(3)});
    EXPECT_EQ(repr(s), "slice(None, 3, None)");
    // The constructor takes objects of other types without checking them, hence the string as a
    // stop.
    EXPECT_EQ(repr(make(&nb_type_slice, {I(1), Q("a")})), "slice(1, 'a', None)");
    nb_obj_t t = make(&nb_type_slice, {I(1), I(2), I(3)});
    EXPECT_EQ(nb_load_attr(t, NB_QSTR_start), I(1));
    EXPECT_EQ(nb_load_attr(t, NB_QSTR_stop), I(2));
    EXPECT_EQ(nb_load_attr(t, NB_QSTR_step), I(3));
    EXPECT_EQ(raises([&] { nb_obj_hash(s); }), "TypeError: unsupported type for __hash__: 'slice'");
    EXPECT_EQ(
        raises([&] {
            // A zero step is accepted when the slice is made and refused once the indices are
            // worked out.
            call(make(&nb_type_slice, {nb_const_none, nb_const_none, I(0)}), "indices", {I(3)});
        }),
        "ValueError: slice step cannot be zero");
    EXPECT_EQ(raises([&] {
                  make(&nb_type_slice, {I(1), I(2), I(3), I(4)});
              }),
              "TypeError: function expected at most 3 arguments, got 4");
    // Even a keyword that matches an attribute name is refused; the bounds go by position.
    EXPECT_EQ(raises([&] {
                  make(&nb_type_slice, {}, {{"stop", I(1)}});
              }),
              "TypeError: function doesn't take keyword arguments");
    EXPECT_EQ(raises([&] { nb_store_attr(s, NB_QSTR_start, I(1)); }),
              "AttributeError: can't set attribute 'start'");
}
