// Interned strings: the fixed static pool, the sorted main pool, interning and pool growth.

#include <cstring>
#include <string>

#include "core_support.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/qstr_pools.h"
#include "py/state.h"

namespace {

struct StaticId {
    qstr id;
    const char *text;
};

// Ids the compiled-module format fixes, across the whole pool.
const StaticId static_ids[] = {
    {NB_QSTR_, ""},
    {NB_QSTR___dir__, "__dir__"},
    {NB_QSTR__newline_, "\n"},
    {NB_QSTR__space_, " "},
    {NB_QSTR__star_, "*"},
    {NB_QSTR__slash_, "/"},
    {NB_QSTR__lt_module_gt_, "<module>"},
    {NB_QSTR__, "_"},
    {NB_QSTR___call__, "__call__"},
    {NB_QSTR_ArithmeticError, "ArithmeticError"},
    {NB_QSTR_abs, "abs"},
    {NB_QSTR_nimbus, "nimbus"},
    {NB_QSTR_utf_hyphen_8, "utf-8"},
    {NB_QSTR_zip, "zip"},
    {NB_QSTR__lt_dictcomp_gt_, "<dictcomp>"},
    {NB_QSTR__lt_setcomp_gt_, "<setcomp>"},
    {NB_QSTR___abs__, "__abs__"},
    {NB_QSTR___xor__, "__xor__"},
};
// Matches static_ids by position. The numbers are written out so that a shift in the NB_QSTR_
// constants fails the test instead of moving both sides together.
const qstr static_numbers[] = {1,  2,  3,   4,   5,   6,   7,   8,   9,
                               30, 57, 115, 161, 165, 166, 170, 171, 216};
// The loop below uses one index for both arrays, so they must have the same length.
static_assert(sizeof(static_ids) / sizeof(static_ids[0]) ==
              sizeof(static_numbers) / sizeof(static_numbers[0]));

TEST(QstrPools, StaticIdsAreFixed) {
    // Id 0 stands for no string, and qstr_find_strn() returns it for an absent name; the empty
    // string is id 1.
    EXPECT_EQ(NB_QSTR_NULL, 0);
    for (size_t i = 0; i < sizeof(static_ids) / sizeof(static_ids[0]); ++i) {
        EXPECT_EQ(static_ids[i].id, static_numbers[i]) << static_ids[i].text;
        EXPECT_STREQ(qstr_str(static_ids[i].id), static_ids[i].text);
    }
    EXPECT_EQ(nb_qstr_static_pool.len, 217u);
    // The ids follow the fixed format and not the text order: zip is 165 and <dictcomp> is 166.
    // Bisection would miss names in this pool.
    EXPECT_FALSE(nb_qstr_static_pool.is_sorted);
}

TEST(QstrPools, MainPoolIsSortedAfterTheStaticPool) {
    const qstr_pool_t &p = nb_qstr_main_pool;
    EXPECT_EQ(p.prev, &nb_qstr_static_pool);
    // The static pool takes ids 0 to 216, so entry i of this pool has id 217 + i.
    EXPECT_EQ(p.total_prev_len, 217u);
    EXPECT_TRUE(p.is_sorted);
    // alloc is smaller than len here, so it is no capacity. It seeds the doubling: the first
    // dynamic pool gets twice this, 20 entries.
    EXPECT_EQ(p.alloc, 10u);
    ASSERT_GT(p.len, 10u);
    const char *const *texts = qstr_pool_qstrs(&p);
    for (size_t i = 1; i < p.len; ++i) {
        // Strictly rising order also rules out duplicates, which would give one text two ids.
        EXPECT_LT(strcmp(texts[i - 1], texts[i]), 0) << texts[i];
    }
    // Every main-pool name is found by bisection, including its prefixes' neighbours.
    for (size_t i = 0; i < p.len; ++i) {
        EXPECT_EQ(qstr_find_strn(texts[i], strlen(texts[i])), 217 + i) << texts[i];
        // The stored hash must agree with the one computed at run time, or a lookup that compares
        // hashes would reject the right name.
        EXPECT_EQ(qstr_hash(217 + i),
                  qstr_compute_hash(reinterpret_cast<const uint8_t *>(texts[i]), strlen(texts[i])));
    }
}

// The read-only pools' filter lets every one of their names through: each static-pool name is
// found by its bytes (main-pool names are checked above).
TEST(QstrPools, EveryStaticNameIsFoundByItsText) {
    for (qstr q = 2; q < 217; ++q) {
        size_t len;
        const char *text = reinterpret_cast<const char *>(qstr_data(q, &len));
        EXPECT_EQ(qstr_find_strn(text, len), q) << text;
    }
}

TEST(QstrHash, ZeroBecomesOne) {
    // Search a short text whose raw hash is 0.
    std::string found;
    for (int a = 'a'; a <= 'z' && found.empty(); ++a) {
        for (int b = 'a'; b <= 'z' && found.empty(); ++b) {
            for (int c = 'a'; c <= 'z'; ++c) {
                // Repeats the hash before its final adjustment: start at 5381, multiply by 33, xor
                // each byte, keep the low eight bits.
                uint32_t h = 5381;
                for (int ch : {a, b, c}) {
                    h = (h * 33) ^ uint32_t(ch);
                }
                if ((h & 0xFF) == 0) {
                    found = {char(a), char(b), char(c)};
                    // The break leaves the innermost loop only; the outer two stop through their
                    // found.empty() conditions.
                    break;
                }
            }
        }
    }
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const uint8_t *>(found.data()), 3), 1);
}

class QstrTest : public CoreTest {};

TEST_F(QstrTest, InterningBasics) {
    EXPECT_EQ(qstr_from_strn("", 0), 1u);
    EXPECT_EQ(qstr_from_str("keys"), qstr(NB_QSTR_keys));
    EXPECT_EQ(qstr_from_str("__xor__"), qstr(NB_QSTR___xor__));
    // Prefixes of built-in names are not confused with them.
    EXPECT_EQ(qstr_find_strn("ke", 2), 0u);
    // The neighbours of a name are tried on both sides, shorter and longer, because a comparison
    // that stops at the shorter length would accept them.
    EXPECT_EQ(qstr_find_strn("keysx", 5), 0u);
    EXPECT_EQ(qstr_find_strn("key", 3), qstr(NB_QSTR_key));

    gc_info_t before, after;
    qstr q = qstr_from_str("fresh_name_1");
    // Run-time ids start after the last built-in one.
    EXPECT_GE(q, NB_BUILTIN_QSTR_COUNT);
    // Measured after the first call, which may allocate the pool and the text, so that only the
    // repeated call is counted.
    gc_info(&before);
    EXPECT_EQ(qstr_from_str("fresh_name_1"), q); // the second call allocates nothing
    gc_info(&after);
    EXPECT_EQ(before.used, after.used);
    EXPECT_STREQ(qstr_str(q), "fresh_name_1");
    EXPECT_EQ(qstr_len(q), 12u);
}

TEST_F(QstrTest, NameLengthLimit) {
    std::string n255(255, 'x');
    std::string n256(256, 'y');
    // 255 bytes is the longest name that can be interned; one byte more raises.
    qstr q = qstr_from_strn(n255.data(), n255.size());
    EXPECT_EQ(qstr_len(q), 255u);
    nb_obj_t exc = test_catch([&] { qstr_from_strn(n256.data(), n256.size()); });
    EXPECT_EQ(test_exc_text(exc), "RuntimeError: name too long");
    // The failed call left no entry behind, and looking up an overlong name reports it as absent
    // instead of raising.
    EXPECT_EQ(qstr_find_strn(n256.data(), n256.size()), 0u);
}

TEST_F(QstrTest, PoolsDoubleAndIdsStayConsecutive) {
    std::vector<qstr> ids;
    // 61 is 20 + 40 + 1, the smallest count that opens a third dynamic pool.
    for (int i = 0; i < 61; ++i) {
        std::string name = "dyn" + std::to_string(i);
        ids.push_back(qstr_from_str(name.c_str()));
    }
    for (size_t i = 1; i < ids.size(); ++i) {
        // Ids must also run on across a pool boundary, as from the 20th name to the 21st.
        EXPECT_EQ(ids[i], ids[i - 1] + 1);
    }
    // 20 names fill the first dynamic pool, the 21st opens one of 40, the 61st one of 80.
    const qstr_pool_t *p = nb_state_ctx.vm.last_pool;
    EXPECT_EQ(p->alloc, 80u);
    EXPECT_EQ(p->len, 1u);
    EXPECT_EQ(p->prev->alloc, 40u);
    EXPECT_EQ(p->prev->prev->alloc, 20u);
    EXPECT_EQ(p->prev->prev->prev, &nb_qstr_main_pool);
    for (int i = 0; i < 61; ++i) {
        std::string name = "dyn" + std::to_string(i);
        // The search starts at the newest pool and follows prev, so dyn0 is found two pools back.
        EXPECT_EQ(qstr_find_strn(name.data(), name.size()), ids[size_t(i)]);
    }
    // The pools and texts survive a collection: they are reachable from the state.
    gc_collect();
    // The first and last names lie in different pools, so the whole chain has to be kept alive and
    // not just its newest pool.
    EXPECT_STREQ(qstr_str(ids[0]), "dyn0");
    EXPECT_STREQ(qstr_str(ids[60]), "dyn60");
}

TEST_F(QstrTest, EmptySortedPoolIsSkipped) {
    // A sorted pool with no entries must not be bisected (len - 1 would wrap).
    static const qstr_pool_t empty = {
        &nb_qstr_main_pool, 217 + NB_MAIN_QSTR_POOL_COUNT, 1, 0, 0, nullptr, nullptr};
    // Puts the empty pool at the head of the chain, where each lookup meets it first.
    nb_state_ctx.vm.last_pool = &empty;
    EXPECT_EQ(qstr_find_strn("zzz_absent", 10), 0u);
    // Skipping the empty pool must not end the search: the name is in the pool behind it.
    EXPECT_EQ(qstr_find_strn("keys", 4), qstr(NB_QSTR_keys));
}

} // namespace
