// Maps and sets: sizes, probing, tombstones, key modes, ordered maps, and a user __eq__ that
// changes the map during a probe.

#include <algorithm>

#include "core_support.h"
#include "py/map.h"
#include "py/objstr.h"

namespace {

nb_obj_t I(nb_int_t n) {
    return nb_obj_new_small_int(n);
}
nb_obj_t Q(qstr q) {
    return nb_obj_new_qstr(q);
}

class MapTest : public CoreTest {};

TEST_F(MapTest, GrowthFollowsTheSizeList) {
    nb_map_t m;
    nb_map_init(&m, 0);
    const size_t expect_after[] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 17};
    for (size_t i = 0; i < sizeof(expect_after) / sizeof(expect_after[0]); ++i) {
        nb_map_lookup(&m, I(nb_int_t(i) * 7), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
        EXPECT_EQ(m.alloc, expect_after[i]) << "after key " << i;
    }
    EXPECT_EQ(nb_get_hash_alloc_greater_or_equal_to(54908), size_t((54908 + 54908 / 2) | 1));
}

// Consecutive int keys (an int hashes as its value) once formed one table-long cluster, so a
// miss walked to its end. Large tables now keep a quarter free and spread hashes: a miss, a hit
// and a deleted key all stop after a few probes, whatever the number of keys.
TEST_F(MapTest, SequentialKeysCostFewProbes) {
    struct Case {
        nb_int_t n, step;
    };
    for (Case c : {Case{40, 1}, Case{1500, 1}, Case{2000, 1}, Case{2000, 7}, Case{2000, -1}}) {
        nb_map_t m;
        nb_map_init(&m, 0);
        for (nb_int_t i = 0; i < c.n; ++i) {
            nb_map_lookup(&m, I(i * c.step), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
        }
        EXPECT_LE(m.used * 4, m.alloc * 3) << "n " << c.n;
        for (nb_int_t i = 0; i < c.n; i += 3) { // every third key deleted: tombstones
            ASSERT_NE(nb_map_lookup(&m, I(i * c.step), NB_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        }
        size_t hits = 0, misses = 0, deleted = 0, worst = 0;
        for (nb_int_t i = 0; i < c.n; ++i) {
            size_t p = nb_map_probe_count(&m, I(i * c.step));
            (i % 3 == 0 ? deleted : hits) += p;
            size_t q = nb_map_probe_count(&m, I((c.n + i) * c.step));
            misses += q;
            worst = std::max(worst, std::max(p, q));
            ASSERT_EQ(nb_map_lookup(&m, I(i * c.step), NB_MAP_LOOKUP) != nullptr, i % 3 != 0);
        }
        size_t n_deleted = size_t(c.n + 2) / 3;
        EXPECT_LE(hits, 4 * (size_t(c.n) - n_deleted)) << "average probes of a hit, n " << c.n;
        EXPECT_LE(deleted, 12 * n_deleted) << "average probes of a deleted key, n " << c.n;
        EXPECT_LE(misses, 12 * size_t(c.n)) << "average probes of a miss, n " << c.n;
        EXPECT_LE(worst, 100u) << "n " << c.n;
        nb_map_deinit(&m);
    }
}

// Deletes and adds that leave no empty slot (only tombstones) must not make a miss walk the
// whole table: the table is rebuilt when an add finds no empty slot.
TEST_F(MapTest, TombstoneChurnKeepsEmptySlots) {
    nb_map_t m;
    nb_map_init(&m, 0);
    for (nb_int_t i = 0; i < 100; ++i) {
        nb_map_lookup(&m, I(i), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    size_t alloc = m.alloc;
    for (nb_int_t i = 100; i < 5000; ++i) { // a sliding window of 100 keys
        nb_map_lookup(&m, I(i - 100), NB_MAP_LOOKUP_REMOVE_IF_FOUND);
        nb_map_lookup(&m, I(i), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
    }
    EXPECT_EQ(m.used, 100u);
    EXPECT_EQ(m.alloc, alloc); // rebuilt at the same size
    size_t misses = 0;
    for (nb_int_t i = 0; i < 100; ++i) {
        misses += nb_map_probe_count(&m, I(i));
    }
    EXPECT_LE(misses, 100u * 20);
    EXPECT_EQ(nb_map_lookup(&m, I(4950), NB_MAP_LOOKUP)->value, I(4950));
    nb_map_deinit(&m);
}

TEST_F(MapTest, FullTableProbesEverySlotThenGrowsOnAdd) {
    nb_map_t m;
    nb_map_init(&m, 6);
    for (nb_int_t k = 0; k < 6; ++k) {
        nb_map_lookup(&m, I(k), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k);
    }
    EXPECT_EQ(m.used, 6u);
    EXPECT_EQ(m.alloc, 6u); // no load-factor threshold: filled to 100 %
    EXPECT_EQ(nb_map_lookup(&m, I(100), NB_MAP_LOOKUP), nullptr);
    nb_map_lookup(&m, I(100), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(100);
    EXPECT_EQ(m.alloc, 8u);
    for (nb_int_t k : {0, 1, 2, 3, 4, 5, 100}) {
        nb_map_elem_t *e = nb_map_lookup(&m, I(k), NB_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(k));
    }
}

TEST_F(MapTest, RemovalLeavesEmptyOrTombstone) {
    nb_map_t m;
    nb_map_init(&m, 10);
    // Small ints hash to themselves: 3 and 13 collide in slot 3, 13 goes to slot 4.
    for (nb_int_t k : {3, 13, 7}) {
        nb_map_lookup(&m, I(k), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k * 10);
    }
    nb_map_elem_t *e = nb_map_lookup(&m, I(3), NB_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(30));                 // the value is still there for the caller
    EXPECT_EQ(m.table[3].key, NB_OBJ_SENTINEL); // next slot is used: tombstone
    EXPECT_EQ(nb_map_lookup(&m, I(13), NB_MAP_LOOKUP)->value, I(130)); // found past it
    nb_map_lookup(&m, I(7), NB_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(m.table[7].key, NB_OBJ_NULL); // next slot empty: plain empty slot
    EXPECT_EQ(m.used, 1u);
    // A later add reuses the tombstone.
    nb_map_lookup(&m, I(23), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(0);
    EXPECT_EQ(m.table[3].key, I(23));
}

TEST_F(MapTest, QstrOnlyModeAndHeapStrings) {
    nb_map_t m;
    nb_map_init(&m, 0);
    nb_map_lookup(&m, Q(NB_QSTR_keys), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
    EXPECT_TRUE(m.all_keys_are_qstrs);
    // An int cannot be a key of a qstr-only map: found without hashing (an unhashable key
    // would raise if it were hashed).
    EXPECT_EQ(nb_map_lookup(&m, I(5), NB_MAP_LOOKUP), nullptr);
    // A heap str equal to an interned key is found.
    nb_obj_t s = nb_obj_new_str_copy(&nb_type_str, reinterpret_cast<const uint8_t *>("keys"), 4);
    nb_map_elem_t *e = nb_map_lookup(&m, s, NB_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, I(1));
    nb_map_lookup(&m, I(5), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(2);
    EXPECT_FALSE(m.all_keys_are_qstrs);
    EXPECT_EQ(nb_map_lookup(&m, I(5), NB_MAP_LOOKUP)->value, I(2));
}

TEST_F(MapTest, OrderedMapKeepsOrderOnRemove) {
    nb_map_t m;
    nb_map_init(&m, 0);
    m.is_ordered = 1;
    for (nb_int_t k : {5, 1, 9, 3}) {
        nb_map_lookup(&m, I(k), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k * 2);
    }
    EXPECT_EQ(m.alloc, 4u);
    nb_map_elem_t *e = nb_map_lookup(&m, I(1), NB_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_EQ(e, &m.table[3]); // just past the new end
    EXPECT_EQ(e->key, NB_OBJ_NULL);
    EXPECT_EQ(e->value, I(2));
    ASSERT_EQ(m.used, 3u);
    EXPECT_EQ(m.table[0].key, I(5));
    EXPECT_EQ(m.table[1].key, I(9));
    EXPECT_EQ(m.table[2].key, I(3));
    nb_map_lookup(&m, I(4), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    nb_map_lookup(&m, I(6), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(m.alloc, 8u); // grows by 4
}

TEST_F(MapTest, FixedTableLookup) {
    static const nb_rom_map_elem_t table[] = {
        {nb_obj_new_qstr(NB_QSTR_append), nb_obj_new_small_int(1)},
        {nb_obj_new_qstr(NB_QSTR_clear), nb_obj_new_small_int(2)},
    };
    nb_map_t m;
    nb_map_init_fixed_table(&m, 2, table);
    EXPECT_EQ(nb_map_lookup(&m, Q(NB_QSTR_clear), NB_MAP_LOOKUP)->value, I(2));
    EXPECT_EQ(nb_map_lookup(&m, Q(NB_QSTR_copy), NB_MAP_LOOKUP), nullptr);
    nb_map_deinit(&m); // never frees a fixed table
}

TEST_F(MapTest, SetToggleAndRemoveFirst) {
    nb_set_t s;
    nb_set_init(&s, 0);
    EXPECT_EQ(nb_set_lookup(&s, I(4), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND), I(4));
    EXPECT_EQ(nb_set_lookup(&s, I(4), NB_MAP_LOOKUP), I(4));
    nb_set_lookup(&s, I(4), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(nb_set_lookup(&s, I(4), NB_MAP_LOOKUP), NB_OBJ_NULL);
    for (nb_int_t k : {9, 2, 7}) {
        nb_set_lookup(&s, I(k), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    EXPECT_EQ(s.used, 3u);
    nb_obj_t first = nb_set_remove_first(&s);
    EXPECT_EQ(s.used, 2u);
    EXPECT_EQ(nb_set_lookup(&s, first, NB_MAP_LOOKUP), NB_OBJ_NULL);
    nb_set_clear(&s);
    EXPECT_EQ(nb_set_remove_first(&s), NB_OBJ_NULL);
}

// Objects whose __eq__ adds keys to the map being probed (forcing a rehash) the first time.
nb_map_t *mutated_map = nullptr;
int eq_calls = 0;

nb_obj_t evil_unary(nb_unary_op_t op, nb_obj_t) {
    return op == NB_UNARY_OP_HASH ? nb_obj_new_small_int(1) : NB_OBJ_NULL;
}

nb_obj_t evil_binary(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    if (op != NB_BINARY_OP_EQUAL) {
        return NB_OBJ_NULL;
    }
    if (eq_calls++ == 0) {
        for (nb_int_t k = 100; k < 140; ++k) {
            nb_map_lookup(mutated_map, I(k), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k);
        }
    }
    return nb_obj_new_bool(lhs == rhs);
}

} // namespace

extern const nb_obj_type_def_t<2> test_type_evil;
NB_DEFINE_TYPE(test_type_evil, 2, NB_QSTR_object, NB_TYPE_FLAG_NONE, nb_slot_unary_op(evil_unary),
               nb_slot_binary_op(evil_binary));

namespace {

TEST_F(MapTest, LookupRestartsWhenEqChangesTheMap) {
    static const nb_obj_base_t a = {&test_type_evil};
    static const nb_obj_base_t b = {&test_type_evil};
    for (bool ordered : {false, true}) {
        nb_map_t m;
        nb_map_init(&m, 4);
        m.is_ordered = ordered;
        mutated_map = &m;
        eq_calls = 0;
        nb_map_lookup(&m, NB_OBJ_FROM_PTR(&a), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
        // b hashes like a: the probe compares with a, whose __eq__ grows the map.
        nb_map_elem_t *e = nb_map_lookup(&m, NB_OBJ_FROM_PTR(&b), NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        ASSERT_NE(e, nullptr);
        EXPECT_GE(eq_calls, 1);
        EXPECT_GT(m.alloc, 4u); // the table was replaced under the probe
        EXPECT_GE(e, m.table) << "element outside the live table";
        EXPECT_LT(e, m.table + m.alloc) << "element outside the live table";
        e->value = I(2);
        EXPECT_EQ(m.used, 42u);
        EXPECT_EQ(nb_map_lookup(&m, NB_OBJ_FROM_PTR(&a), NB_MAP_LOOKUP)->value, I(1));
        EXPECT_EQ(nb_map_lookup(&m, NB_OBJ_FROM_PTR(&b), NB_MAP_LOOKUP)->value, I(2));
        EXPECT_EQ(nb_map_lookup(&m, I(120), NB_MAP_LOOKUP)->value, I(120));
    }
}

} // namespace
