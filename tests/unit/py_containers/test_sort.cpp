// list.sort: ordering against a reference, stability, keys, reverse, and user code that changes
// the list or raises while the sort runs.

#include <algorithm>
#include <random>
#include <vector>

#include "containers_support.h"

#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"

using SortTest = ContainerTest;

// Flattens a list to plain integers that can be compared with a reference vector. Small ints stand
// for themselves; a probe becomes value * 1000 + tag, so value 2 with tag 17 gives 2017. Tags must
// stay within 0 to 999, or two different probes could give the same number.
static std::vector<nb_int_t> values_of(nb_obj_t list) {
    size_t len;
    nb_obj_t *items;
    nb_obj_list_get(list, &len, &items);
    std::vector<nb_int_t> v;
    for (size_t i = 0; i < len; ++i) {
        v.push_back(nb_obj_is_small_int(items[i])
                        ? nb_obj_small_int_value(items[i])
                        : probe_value(items[i]) * 1000 + probe_tag(items[i]));
    }
    return v;
}

TEST_F(SortTest, MatchesAReferenceSortOnManyShapes) {
    // The fixed seed makes every run sort the same data, so the n and shape printed on a failure
    // are enough to reproduce it.
    std::mt19937 rng(12345);
    const size_t sizes[] = {0, 1, 2, 3, 15, 16, 17, 31, 33, 100, 257, 1000};
    for (size_t n : sizes) {
        for (int shape = 0; shape < 5; ++shape) {
            std::vector<nb_int_t> ref(n);
            for (size_t i = 0; i < n; ++i) {
                switch (shape) {
                case 0:
                    // The cast comes before the subtraction because rng() is unsigned; the values
                    // then run from -500 to 499 and include negatives.
                    ref[i] = nb_int_t(rng() % 1000) - 500;
                    break; // random
                case 1:
                    ref[i] = nb_int_t(i);
                    break; // sorted
                case 2:
                    // For n = 3 this gives 3, 2, 1.
                    ref[i] = nb_int_t(n - i);
                    break; // reversed
                case 3:
                    ref[i] = nb_int_t(rng() % 3);
                    break; // few distinct
                default:
                    // An ascending run broken at each multiple of 7: for n = 15, positions 0, 7
                    // and 14 hold 15, 8 and 1, and the others hold their own index.
                    ref[i] = nb_int_t(i % 7 == 0 ? n - i : i);
                    break;
                }
            }
            nb_obj_t list = L({});
            for (nb_int_t v : ref) {
                nb_obj_list_append(list, I(v));
            }
            // Copied before the first sort, so that both directions start from the same unsorted
            // order.
            nb_obj_t rev = call(list, "copy");
            call(list, "sort");
            call(rev, "sort", {}, {{"reverse", nb_const_true}});
            std::vector<nb_int_t> want = ref;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(values_of(list), want) << "n=" << n << " shape=" << shape;
            // Reversing the ascending reference is enough here because equal ints cannot be told
            // apart. The stability test below needs a separate descending reference.
            std::reverse(want.begin(), want.end());
            EXPECT_EQ(values_of(rev), want) << "n=" << n << " shape=" << shape;
        }
    }
}

TEST_F(SortTest, EqualElementsKeepTheirOrderAscendingAndDescending) {
    // Probes compare by value only; the tag records the original position.
    std::mt19937 rng(7);
    for (size_t n : {5u, 40u, 300u}) {
        nb_obj_t list = L({});
        std::vector<std::pair<nb_int_t, nb_int_t>> ref;
        for (size_t i = 0; i < n; ++i) {
            // Only four distinct values occur, so even the smallest size, 5, must contain a tie.
            nb_int_t v = nb_int_t(rng() % 4);
            nb_obj_list_append(list, probe(v, nb_int_t(i)));
            ref.push_back({v, nb_int_t(i)});
        }
        nb_obj_t rev = call(list, "copy");
        call(list, "sort");
        call(rev, "sort", {}, {{"reverse", nb_const_true}});
        std::vector<std::pair<nb_int_t, nb_int_t>> want = ref;
        std::stable_sort(want.begin(), want.end(),
                         [](auto a, auto b) { return a.first < b.first; });
        std::vector<nb_int_t> flat;
        for (auto p : want) {
            flat.push_back(p.first * 1000 + p.second);
        }
        EXPECT_EQ(values_of(list), flat) << n;
        // Sorts the reference by descending value and does not reverse the ascending one, since
        // reversing would also flip ties. Probes 2000 and 2001 must stay in that order even with
        // reverse=True. The reference is reordered in place, which is why want was copied from it
        // earlier.
        std::stable_sort(ref.begin(), ref.end(), [](auto a, auto b) { return a.first > b.first; });
        flat.clear();
        for (auto p : ref) {
            flat.push_back(p.first * 1000 + p.second);
        }
        EXPECT_EQ(values_of(rev), flat) << n;
    }
}

TEST_F(SortTest, KeyIsCalledOncePerElement) {
    int calls = 0;
    // Negated keys turn ascending order into descending order, so the result shows that the keys,
    // not the items, were compared.
    nb_obj_t neg = native_fun([&](size_t, const nb_obj_t *args) {
        ++calls;
        return I(-nb_obj_small_int_value(args[0]));
    });
    nb_obj_t list = L({I(3), I(1), I(2), I(5), I(4)});
    call(list, "sort", {}, {{"key", neg}});
    EXPECT_EQ(repr(list), "[5, 4, 3, 2, 1]");
    // Five elements give five calls, so the key is computed once for each and kept, not recomputed
    // for each comparison.
    EXPECT_EQ(calls, 5);
    // key=None is no key.
    call(list, "sort", {}, {{"key", nb_const_none}, {"reverse", nb_const_false}});
    EXPECT_EQ(repr(list), "[1, 2, 3, 4, 5]");
}

TEST_F(SortTest, ChangingTheListDuringTheSortRaisesAndRestoresItsItems) {
    nb_obj_t list = L({I(3), I(1), I(2)});
    std::string seen_first;
    nb_obj_t key = native_fun([&](size_t, const nb_obj_t *args) {
        // While the sort runs, the list looks empty; whatever is done to it is discarded.
        if (seen_first.empty()) {
            seen_first = repr(list);
        }
        // This append is the change that the sort must detect. It affects the list only as seen
        // during the sort, not the items being sorted.
        nb_obj_list_append(list, I(99));
        return args[0];
    });
    EXPECT_EQ(raises([&] {
                  call(list, "sort", {}, {{"key", key}});
              }),
              "ValueError: list modified during sort");
    EXPECT_EQ(seen_first, "[]");
    // Although the call raised, the items are back in the list, already sorted and without any of
    // the appended 99s.
    EXPECT_EQ(repr(list), "[1, 2, 3]");
}

TEST_F(SortTest, AnExceptionInAComparisonLeavesAllItemsInTheList) {
    nb_obj_t list = L({});
    for (int i = 0; i < 50; ++i) {
        // 37 and 50 share no factor, so the 50 probes take each value from 0 to 49 exactly once,
        // in scrambled order: 0, 37, 24 and so on.
        nb_obj_list_append(list, probe((i * 37) % 50));
    }
    int compares = 0;
    probe_on_lt = [&](nb_obj_t, nb_obj_t) {
        // Raises at the 60th comparison. Even sorted input of 50 items needs 49, so by then the
        // sort is well under way and items may have moved.
        if (++compares == 60) {
            nb_raise_ValueError(NB_ERROR_TEXT("object not in sequence"));
        }
    };
    EXPECT_EQ(raises([&] { call(list, "sort"); }), "ValueError: object not in sequence");
    std::vector<nb_int_t> v = values_of(list);
    // The order left by an interrupted sort is not specified here, so both sides are compared in
    // sorted form. This still catches an item that was lost or duplicated.
    std::sort(v.begin(), v.end());
    std::vector<nb_int_t> want;
    for (int i = 0; i < 50; ++i) {
        want.push_back(i * 1000);
    }
    EXPECT_EQ(v, want); // a permutation of the original items
}

TEST_F(SortTest, MixedTypesRaiseTypeError) {
    nb_obj_t list = L({I(1), Q("a")});
    // The message names 'str' first because the later item is asked whether it is less than the
    // earlier one, that is 'a' < 1.
    EXPECT_EQ(raises([&] { call(list, "sort"); }),
              "TypeError: unsupported types for __lt__: 'str', 'int'");
    EXPECT_EQ(repr(list), "[1, 'a']");
}

TEST_F(SortTest, NativeSortOfAnArray) {
    nb_obj_t items[] = {Q("b"), Q("c"), Q("a")};
    // Sorts a bare array in place, without a list object. NB_OBJ_NULL means that there is no key
    // function.
    nb_seq_sort(items, 3, NB_OBJ_NULL, false);
    EXPECT_EQ(repr(T({items[0], items[1], items[2]})), "('a', 'b', 'c')");
}
