// The collected heap: blocks, roots, marking, finalisers, growth and exhaustion.

#include <cstring>

#include "core_support.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/state.h"

namespace {

class GcTest : public CoreTest {
  protected:
    GcTest() : CoreTest(16 * 1024, 0) {}
};

size_t blocks_of(void *p) {
    return gc_nbytes(p) / GC_BLOCK_SIZE;
}

// Allocations made here are referenced only from this frame, which is gone afterwards.
__attribute__((noinline)) void make_garbage(int n) {
    for (int i = 0; i < n; ++i) {
        volatile void *p = m_malloc(32);
        (void)p;
    }
}

// Overwrites the dead part of the stack so stale copies of pointers do not act as roots.
__attribute__((noinline)) void scrub_stack() {
    volatile char buf[32 * 1024];
    memset(const_cast<char *>(buf), 0, sizeof(buf));
}

TEST_F(GcTest, BlockCounts) {
    EXPECT_EQ(blocks_of(m_malloc(1)), 1u);
    EXPECT_EQ(blocks_of(m_malloc(16)), 1u);
    EXPECT_EQ(blocks_of(m_malloc(17)), 2u);
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    uint8_t *p = static_cast<uint8_t *>(m_malloc(100));
    for (int i = 0; i < 112; ++i) {
        ASSERT_EQ(p[i], 0) << "allocations are zeroed";
    }
}

// A root table the collector scans on every run.
void *roots[2];

// Roots one allocation by its head and another by its second block; returns both addresses
// disguised, so that no copy of them stays in this test's frames.
__attribute__((noinline)) void make_rooted_pair(uintptr_t *kept, uintptr_t *inner) {
    uint8_t *k = static_cast<uint8_t *>(m_malloc(64));
    uint8_t *i = static_cast<uint8_t *>(m_malloc(64));
    roots[0] = k;
    roots[1] = i + 16;
    *kept = reinterpret_cast<uintptr_t>(k) ^ 0xA5A5A5A5u;
    *inner = reinterpret_cast<uintptr_t>(i) ^ 0xA5A5A5A5u;
}

TEST_F(GcTest, OnlyExactHeadPointersRetain) {
    test_extra_roots = [] { gc_collect_root(roots, 2); };
    uintptr_t kept, inner;
    make_rooted_pair(&kept, &inner);
    scrub_stack();
    gc_collect();
    EXPECT_EQ(gc_nbytes(reinterpret_cast<void *>(kept ^ 0xA5A5A5A5u)), 64u);
    EXPECT_EQ(gc_nbytes(reinterpret_cast<void *>(inner ^ 0xA5A5A5A5u)), 0u);
    roots[0] = roots[1] = nullptr;
}

TEST_F(GcTest, ObjectsReachableOnlyFromTheStackSurvive) {
    gc_info_t base;
    gc_info(&base);
    void *volatile on_stack = m_malloc(48);
    // A chain: the stack word reaches the head, whose words reach the rest.
    void **chain = static_cast<void **>(m_malloc(16));
    chain[0] = m_malloc(16);
    static_cast<void **>(chain[0])[0] = m_malloc(16);
    void *volatile chain_root = chain;
    chain = nullptr;
    make_garbage(50);
    scrub_stack();
    gc_collect();
    EXPECT_EQ(blocks_of(on_stack), 3u);
    void **c = static_cast<void **>(chain_root);
    ASSERT_EQ(blocks_of(c), 1u);
    ASSERT_EQ(blocks_of(c[0]), 1u);
    EXPECT_EQ(blocks_of(static_cast<void **>(c[0])[0]), 1u);
    gc_info_t after;
    gc_info(&after);
    // The 50 garbage objects (two blocks each) are gone; a few stale words may survive.
    EXPECT_LE(after.used, base.used + 6 * GC_BLOCK_SIZE + 10 * 2 * GC_BLOCK_SIZE);
}

TEST_F(GcTest, LongListOverflowsTheMarkStackAndIsStillRetained) {
    // Each node is retained by the previous one; a wide node overflows the 64-entry stack.
    void **wide = static_cast<void **>(m_malloc(200 * sizeof(void *)));
    for (int i = 0; i < 200; ++i) {
        void **node = static_cast<void **>(m_malloc(16));
        node[0] = m_malloc(16); // a grandchild found only by rescanning
        wide[i] = node;
    }
    void *volatile root = wide;
    wide = nullptr;
    scrub_stack();
    gc_collect();
    void **w = static_cast<void **>(root);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(blocks_of(w[i]), 1u) << i;
        ASSERT_EQ(blocks_of(static_cast<void **>(w[i])[0]), 1u) << i;
    }
}

TEST_F(GcTest, ReallocInPlaceZeroesOnlyTheNewPartAndShrinkFrees) {
    uint8_t *p = static_cast<uint8_t *>(m_malloc(32));
    memset(p, 0xAB, 32);
    uint8_t *q = static_cast<uint8_t *>(gc_realloc(p, 64, false));
    ASSERT_EQ(q, p); // the blocks after it were free
    EXPECT_EQ(p[31], 0xAB);
    EXPECT_EQ(p[32], 0);
    EXPECT_EQ(p[63], 0);
    EXPECT_EQ(gc_realloc(p, 16, false), p);
    EXPECT_EQ(blocks_of(p), 1u);
    void *next = m_malloc(16);
    EXPECT_EQ(next, p + 16); // the surplus block is reused
}

// The state of block b of an area, read straight from its allocation table.
unsigned block_state(const nb_state_mem_area_t *a, size_t b) {
    return (a->gc_alloc_table_start[b / 4] >> (2 * (b % 4))) & 3;
}

// Where a block-by-block first fit from the search hint puts n blocks (null: nowhere).
uint8_t *model_first_fit(size_t n) {
    for (nb_state_mem_area_t *a = nb_state_ctx.mem.gc_last_free_area; a != nullptr; a = a->next) {
        size_t run = 0;
        for (size_t b = a->gc_last_free_atb_index * 4; b < a->gc_alloc_table_byte_len * 4; ++b) {
            run = block_state(a, b) == 0 ? run + 1 : 0;
            if (run == n) {
                return a->gc_pool_start + (b + 1 - n) * GC_BLOCK_SIZE;
            }
        }
    }
    return nullptr;
}

struct model_alloc_t {
    uintptr_t addr; // disguised, so that only the kept table roots it
    size_t blocks;
    bool kept;
};
model_alloc_t model_allocs[600];
void *model_kept[600];

// Allocates random sizes (1 to 40 blocks) into a fragmented heap, checking every address
// against the model; frees some at random and roots others.
__attribute__((noinline)) size_t fill_fragmented(uint32_t *seed, size_t n_allocs) {
    size_t made = 0;
    for (size_t i = 0; i < n_allocs; ++i) {
        *seed = *seed * 1103515245u + 12345u;
        uint32_t r = *seed >> 8;
        size_t n = r % 8 == 0 ? 3 + r / 8 % 38 : 1 + r / 8 % 3;
        uint8_t *want = model_first_fit(n);
        if (want == nullptr) {
            break;
        }
        uint8_t *got = static_cast<uint8_t *>(gc_alloc(n * GC_BLOCK_SIZE, 0));
        EXPECT_EQ(got, want) << "allocation " << i << " of " << n << " blocks";
        if (got != want) {
            return made;
        }
        bool kept = r % 3 == 0;
        model_kept[made] = kept ? got : nullptr;
        model_allocs[made++] = {reinterpret_cast<uintptr_t>(got) ^ 0x5A5A5A5Au, n, kept};
        if (r % 5 == 0 && made > 1) {
            model_alloc_t &victim = model_allocs[r % (made - 1)];
            if (!victim.kept && victim.blocks != 0) {
                gc_free(reinterpret_cast<void *>(victim.addr ^ 0x5A5A5A5Au));
                victim.blocks = 0; // freed now
            }
        }
    }
    return made;
}

// The word-at-a-time search and sweep agree with the block-by-block rules: every address is
// the first fit, and a collection frees each unrooted allocation whole (head and every tail,
// across table-word boundaries) and leaves each rooted one intact and unmarked.
TEST_F(GcTest, FirstFitAndSweepAgreeWithABlockModel) {
    nb_state_ctx.mem.gc_auto_collect_enabled = 0;
    test_extra_roots = [] { gc_collect_root(model_kept, 600); };
    uint32_t seed = 7;
    for (int round = 0; round < 4; ++round) {
        size_t made = fill_fragmented(&seed, 600);
        ASSERT_GT(made, 50u);
        scrub_stack();
        gc_collect();
        nb_state_mem_area_t *a = &nb_state_ctx.mem.area;
        size_t gone = 0;
        for (size_t i = 0; i < made; ++i) {
            const model_alloc_t &m = model_allocs[i];
            if (m.blocks == 0) {
                continue;
            }
            size_t b = ((m.addr ^ 0x5A5A5A5Au) - reinterpret_cast<uintptr_t>(a->gc_pool_start)) /
                       GC_BLOCK_SIZE;
            unsigned head = block_state(a, b);
            ASSERT_TRUE(head == 1 || (head == 0 && !m.kept)) << "allocation " << i;
            for (size_t k = 1; k < m.blocks; ++k) {
                ASSERT_EQ(block_state(a, b + k), head == 1 ? 2u : 0u) << i << " block " << k;
            }
            gone += head == 0;
        }
        EXPECT_GT(gone, made / 3) << "round " << round;
        memset(model_kept, 0, sizeof model_kept);
    }
    nb_state_ctx.mem.gc_auto_collect_enabled = 1;
    test_extra_roots = nullptr;
}

TEST_F(GcTest, LockedHeapRefusesWithItsOwnMessage) {
    gc_lock();
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    nb_obj_t exc = test_catch([] { m_malloc(16); });
    gc_unlock();
    EXPECT_EQ(test_exc_text(exc), "MemoryError: memory allocation failed, heap is locked");
}

// A type whose instances have a finaliser; __del__ counts calls and tries to allocate.
int del_calls = 0;
std::string del_alloc_error;

nb_obj_t del_call(nb_obj_t, size_t, size_t, const nb_obj_t *) {
    ++del_calls;
    nb_obj_t exc = test_catch([] { m_malloc(16); });
    del_alloc_error = exc != NB_OBJ_NULL ? test_exc_text(exc) : "";
    return nb_const_none;
}

} // namespace

extern const nb_obj_type_def_t<1> test_type_del_fun;
NB_DEFINE_TYPE(test_type_del_fun, 1, NB_QSTR_function, NB_TYPE_FLAG_NONE, nb_slot_call(del_call));
static const nb_obj_base_t del_fun = {&test_type_del_fun};
static const nb_rom_map_elem_t del_table[] = {
    {nb_obj_new_qstr(NB_QSTR___del__), NB_ROM_PTR(&del_fun)},
};
static const nb_obj_dict_t del_dict = {{&nb_type_dict},
                                       {1, 1, 1, 1, 1, (nb_map_elem_t *)del_table}};
extern const nb_obj_type_def_t<1> test_type_with_del;
NB_DEFINE_TYPE(test_type_with_del, 1, NB_QSTR_object, NB_TYPE_FLAG_NONE,
               nb_slot_locals_dict(&del_dict));

namespace {

// Two objects referenced from nowhere once this returns; only the first has the finaliser bit.
__attribute__((noinline)) void make_finalisable_garbage() {
    for (int i = 0; i < 4; ++i) {
        // Later allocations overwrite registers that held the earlier results.
        void *volatile p = i == 0 ? nb_obj_malloc_with_finaliser_helper(16, &test_type_with_del)
                                  : nb_obj_malloc_helper(16, &test_type_with_del);
        p = nullptr;
        (void)p;
    }
}

TEST_F(GcTest, FinaliserRunsOnceWhenUnreachable) {
    del_calls = 0;
    // The pool's first block: the session's set-up held its address, and a stale copy of it
    // may survive in the stack where no scrub reaches (the sanitizers' frames leave one in
    // this test's own frame). A live block takes that place, so the garbage lies after it.
    void *volatile first = m_malloc(16);
    make_finalisable_garbage();
    scrub_stack();
    gc_collect();
    EXPECT_EQ(del_calls, 1);
    EXPECT_EQ(del_alloc_error, "MemoryError: memory allocation failed, heap is locked");
    gc_collect();
    EXPECT_EQ(del_calls, 1);
    EXPECT_EQ(blocks_of(first), 1u);
}

TEST_F(GcTest, DeinitRunsRemainingFinalisers) {
    del_calls = 0;
    void *volatile live = nb_obj_malloc_with_finaliser_helper(16, &test_type_with_del);
    (void)live;
    gc_deinit();
    EXPECT_EQ(del_calls, 1);
    EXPECT_FALSE(gc_alloc_possible());
    // The fixture's TearDown finds no heap and does nothing more.
}

class GcGrowTest : public CoreTest {
  protected:
    // An 8 KiB first area (the run's start size) and 24 KiB more the port can lend.
    GcGrowTest() : CoreTest(8 * 1024, 24 * 1024) {}
};

// Root of the growth test: a scanned array on the heap, marked through the supervisor hook.
void *grow_root = nullptr;

// Fills the first area until the heap takes a second one; returns the pool bytes before.
__attribute__((noinline)) size_t fill_until_second_area() {
    gc_info_t info;
    gc_info(&info);
    size_t first_total = info.total;
    void **keep = static_cast<void **>(m_malloc(1024));
    grow_root = keep;
    test_extra_roots = [] { gc_collect_ptr(grow_root); };
    for (size_t n = 0; test_port_blocks_in_use() == 0 && n < 256; ++n) {
        keep[n] = m_malloc(32);
    }
    return first_total;
}

TEST_F(GcGrowTest, HeapGrowsBySecondAreaAndReturnsItWhenEmpty) {
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.max_new_split, 24u * 1024);
    size_t first_total = fill_until_second_area();
    ASSERT_EQ(test_port_blocks_in_use(), 1u);
    gc_info(&info);
    EXPECT_GT(info.total, first_total);
    // The new area holds about as many blocks as the heap had (the heap roughly doubles).
    EXPECT_LE(test_port_in_use(), gc_area_size_for_blocks(first_total / GC_BLOCK_SIZE) + 64);
    // Everything survives a collection while rooted...
    gc_collect();
    EXPECT_EQ(test_port_blocks_in_use(), 1u);
    // ...and once its objects are dropped the emptied area goes back to the port at the next
    // collection (the objects were referenced only from the array).
    memset(grow_root, 0, 1024);
    scrub_stack();
    gc_collect();
    grow_root = nullptr;
    EXPECT_EQ(test_port_blocks_in_use(), 0u);
}

TEST_F(GcGrowTest, ExhaustionIsMemoryErrorNotACrash) {
    void *volatile chain = nullptr;
    nb_obj_t exc = test_catch([&] {
        for (;;) {
            void **node = static_cast<void **>(m_malloc(256));
            node[0] = chain;
            chain = node;
        }
    });
    EXPECT_EQ(test_exc_text(exc), "MemoryError: memory allocation failed, allocating 256 bytes");
    EXPECT_LE(test_port_in_use(), 24u * 1024);
    gc_info_t info;
    gc_info(&info);
    EXPECT_LT(info.max_new_split, gc_area_size_for_blocks(16));
    // Creating an exception with the heap exhausted still gives the requested type.
    nb_obj_t e2 = nb_obj_new_exception_msg(&nb_type_ValueError, NB_ERROR_TEXT("bad value"));
    EXPECT_TRUE(nb_obj_exception_match(e2, &nb_type_ValueError));
    chain = nullptr;
}

TEST_F(GcGrowTest, WithoutAutoCollectAFailedSearchGrows) {
    nb_state_ctx.mem.gc_auto_collect_enabled = 0;
    make_garbage(300); // 300 x 2 blocks > the 8 KiB area: must grow, not collect
    EXPECT_GT(test_port_blocks_in_use(), 0u);
    nb_state_ctx.mem.gc_auto_collect_enabled = 1;
}

// An address's area is found by a range check, the last area found, then the chain: every
// area's allocations are found and retained whatever the order of the queries, and addresses
// just outside the pools are not on the heap.
TEST_F(GcGrowTest, AddressesAreFoundInEveryArea) {
    nb_state_ctx.mem.gc_auto_collect_enabled = 0;
    void *first[8] = {};
    size_t areas = 0;
    for (int i = 0; i < 2000 && areas < 3; ++i) {
        void *p = m_malloc(48);
        areas = 0;
        for (nb_state_mem_area_t *a = &nb_state_ctx.mem.area; a != nullptr; a = a->next) {
            if (static_cast<uint8_t *>(p) >= a->gc_pool_start &&
                static_cast<uint8_t *>(p) < a->gc_pool_end && first[areas] == nullptr) {
                first[areas] = p; // on the stack: a root
            }
            ++areas;
        }
    }
    nb_state_ctx.mem.gc_auto_collect_enabled = 1;
    ASSERT_GE(areas, 3u);
    for (int round = 0; round < 2; ++round) {
        for (size_t k : {2u, 0u, 1u, 2u, 1u, 0u}) {
            ASSERT_NE(first[k], nullptr) << k;
            EXPECT_TRUE(gc_ptr_on_heap(first[k])) << k;
            EXPECT_EQ(gc_nbytes(first[k]), 48u) << k;
        }
        gc_collect(); // the first allocation of each area stays
    }
    uint8_t *lowest = nullptr;
    uint8_t *highest = nullptr;
    for (nb_state_mem_area_t *a = &nb_state_ctx.mem.area; a != nullptr; a = a->next) {
        lowest = lowest == nullptr || a->gc_pool_start < lowest ? a->gc_pool_start : lowest;
        highest = a->gc_pool_end > highest ? a->gc_pool_end : highest;
    }
    EXPECT_FALSE(gc_ptr_on_heap(lowest - 16));
    EXPECT_FALSE(gc_ptr_on_heap(highest));
    EXPECT_TRUE(gc_ptr_on_heap(highest - 16));
}

TEST(GcAreaSize, AnAreaOfThatSizeHoldsTheBlocks) {
    alignas(16) static uint8_t region[70000];
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 16u, 17u, 100u, 511u, 1000u, 4000u}) {
        size_t size = gc_area_size_for_blocks(n);
        ASSERT_LE(size + 8, sizeof(region));
        for (size_t misalign : {0u, 4u, 8u}) {
            nb_state_mem_area_t saved = nb_state_ctx.mem.area;
            nb_state_ctx.mem.area = {};
            nb_state_ctx.mem.gc_last_free_area = &nb_state_ctx.mem.area;
            gc_init(region, region + 16); // a tiny first area; the test area is added after it
            gc_add(region + 16 + misalign, region + 16 + misalign + size);
            nb_state_mem_area_t *a = nb_state_ctx.mem.area.next;
            ASSERT_NE(a, nullptr);
            EXPECT_GE(a->gc_alloc_table_byte_len * 4, n) << n << " misalign " << misalign;
            EXPECT_LE(a->gc_collect_table_start + (a->gc_alloc_table_byte_len * 4 + 7) / 8,
                      a->gc_pool_start);
            nb_state_ctx.mem.area = saved;
            nb_state_ctx.mem.gc_last_free_area = nullptr;
        }
    }
}

} // namespace
