/*
 * Checks the allocator through its public calls, using pool walks as an independent view of the
 * heap's layout. Heap supplies the memory and remembers the pools; walk turns a pool into a list
 * of blocks, from which the tests derive free space, overhead and neighbours. Written byte
 * patterns show whether a block's contents survive later operations. A randomized test compares
 * the allocator with a map of live blocks, and the remaining tests pin down exhaustion, pool
 * limits, in-place and moving realloc, and the exact largest request.
 */
#include "lib/tlsf/tlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// One walked block: ptr is the payload address and size the payload bytes, so the header before
// ptr is not counted in either.
struct Block {
    uintptr_t ptr;
    size_t size;
    bool used;
};

// Blocks come back in address order, so neighbours in the vector are neighbours in memory. The
// closing size-0 header ends the walk and is not listed. The result is a snapshot that any later
// malloc, free or realloc can make stale.
std::vector<Block> walk(pool_t pool) {
    std::vector<Block> blocks;
    tlsf_walk_pool(
        pool,
        [](void *ptr, size_t size, bool used, void *user) {
            static_cast<std::vector<Block> *>(user)->push_back(
                {reinterpret_cast<uintptr_t>(ptr), size, used});
        },
        &blocks);
    return blocks;
}

// Owns the memory of one instance and its extra pools (8-byte aligned storage).
struct Heap {
    // Growing the outer vector moves the inner vectors without moving their buffers, so addresses
    // already given to the allocator stay valid.
    std::vector<std::vector<uint64_t>> regions;
    std::vector<pool_t> pools;
    tlsf_t tlsf = nullptr;

    char *region(size_t bytes) {
        // Division drops up to 7 bytes and the two extra words more than restore them: 4100 bytes
        // give 512 + 2 words, or 4112 bytes.
        regions.emplace_back(bytes / 8 + 2);
        return reinterpret_cast<char *>(regions.back().data());
    }
    // The offset shifts the start away from 8-byte alignment while the allocator still gets the
    // full byte count. A failed creation leaves tlsf null and pools empty, so tests that expect
    // success check it or rely on it.
    Heap(size_t bytes, size_t max_bytes = 0, size_t offset = 0) {
        tlsf = tlsf_create_with_pool(region(bytes + offset) + offset, bytes, max_bytes);
        if (tlsf) {
            pools.push_back(tlsf_get_pool(tlsf));
        }
    }
    pool_t add_pool(size_t bytes, size_t offset = 0) {
        pool_t pool = tlsf_add_pool(tlsf, region(bytes + offset) + offset, bytes);
        if (pool) {
            pools.push_back(pool);
        }
        return pool;
    }
    // Returns payload bytes, the unit tlsf_fit_size and tlsf_largest_request also use, so the
    // results compare directly. With no free block it returns 0.
    size_t largest_free() const {
        size_t largest = 0;
        for (pool_t pool : pools) {
            for (const Block &b : walk(pool)) {
                if (!b.used) {
                    largest = std::max(largest, b.size);
                }
            }
        }
        return largest;
    }
    // Lists, bitmaps and every pool's chain are consistent, and each pool is tiled exactly by
    // its blocks with one fixed per-block overhead, no two free blocks adjacent.
    void expect_consistent() const {
        EXPECT_TRUE(tlsf_check(tlsf));
        for (pool_t pool : pools) {
            EXPECT_TRUE(tlsf_check_pool(pool));
            std::vector<Block> blocks = walk(pool);
            ASSERT_FALSE(blocks.empty());
            for (size_t i = 0; i + 1 < blocks.size(); i++) {
                // Next payload minus this payload's end must be exactly one header; a larger value
                // would be a gap, a smaller one an overlap.
                EXPECT_EQ(blocks[i + 1].ptr - blocks[i].ptr - blocks[i].size, overhead());
                EXPECT_FALSE(!blocks[i].used && !blocks[i + 1].used) << "unmerged free blocks";
            }
        }
    }
    // Per-block bookkeeping, measured from a fresh split.
    static size_t overhead() {
        // Measured once, on a separate small heap, so the caller's blocks are untouched. With
        // 8-byte size words, a 40-byte request makes a 48-byte block: the payloads are 48 apart,
        // and 48 - 40 = 8.
        static size_t value = [] {
            Heap h(1024);
            void *a = tlsf_malloc(h.tlsf, 40);
            std::vector<Block> blocks = walk(h.pools[0]);
            size_t v = blocks.at(1).ptr - blocks.at(0).ptr - blocks.at(0).size;
            tlsf_free(h.tlsf, a);
            return v;
        }();
        return value;
    }
};

uint8_t pattern(uint32_t tag, size_t i) {
    // The i >> 8 term stops the bytes from repeating every 256: for tag 1, index 0 gives 131 and
    // index 256 gives 132. Data copied from the wrong offset therefore shows up too.
    return uint8_t(tag * 131 + i * 7 + (i >> 8));
}

void fill(void *p, size_t n, uint32_t tag) {
    for (size_t i = 0; i < n; i++) {
        static_cast<uint8_t *>(p)[i] = pattern(tag, i);
    }
}

bool holds(const void *p, size_t n, uint32_t tag) {
    for (size_t i = 0; i < n; i++) {
        if (static_cast<const uint8_t *>(p)[i] != pattern(tag, i)) {
            return false;
        }
    }
    return true;
}

// ---- random traffic against a shadow model

struct ModelCase {
    // Becomes part of the gtest test name, so it may hold only letters, digits and underscores.
    const char *name;
    uint32_t seed;
    size_t first_pool;
    // Passed to creation and fixes the largest block of every pool, including those added later; 0
    // takes the first pool's size.
    size_t max_bytes;
    size_t second_pool; // 0: none
    // Upper limit for the one request in ten that is not drawn from the two smaller ranges.
    size_t largest_request;
    int ops;
};

class TlsfModel : public ::testing::TestWithParam<ModelCase> {};

// Each operation is checked against live, which records what the test asked for and the tag it
// wrote. A block damaged by work on another one is caught when it is next freed, resized or
// released at the end.
TEST_P(TlsfModel, RandomTrafficKeepsContentsAndAccounts) {
    const ModelCase &c = GetParam();
    Heap heap(c.first_pool, c.max_bytes);
    ASSERT_NE(heap.tlsf, nullptr);
    if (c.second_pool) {
        // The 4-byte offset makes the allocator skip to a suitable header position inside the
        // region.
        ASSERT_NE(heap.add_pool(c.second_pool, 4), nullptr);
    }
    // Span of each pool: the blocks must keep tiling exactly this range.
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    // Payload size of each untouched pool, which must return once everything has been freed.
    std::vector<size_t> initial;
    for (pool_t pool : heap.pools) {
        std::vector<Block> blocks = walk(pool);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_FALSE(blocks[0].used);
        spans.push_back({blocks[0].ptr, blocks[0].ptr + blocks[0].size});
        initial.push_back(blocks[0].size);
    }

    struct Live {
        size_t size;
        uint32_t tag;
    };
    std::map<void *, Live> live;
    std::mt19937 rng(c.seed);
    uint32_t next_tag = 1;
    auto random_size = [&]() -> size_t {
        uint32_t r = rng() % 100;
        // 60% of sizes are at most 64, 30% at most 1024 and the rest at most largest_request. Zero
        // is included in each range.
        size_t top = r < 60 ? 64 : r < 90 ? 1024 : c.largest_request;
        return rng() % (top + 1);
    };
    auto random_live = [&]() {
        auto it = live.begin();
        // The modulo needs a non-empty map; the main loop guarantees this by allocating whenever
        // live is empty.
        std::advance(it, rng() % live.size());
        return it;
    };
    auto check_new = [&](void *p, size_t size) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TLSF_ALIGN, 0u);
        EXPECT_GE(tlsf_block_size(p), size);
    };

    for (int op = 0; op < c.ops; op++) {
        // Values 0-3 allocate, 4-6 free and 7-9 reallocate.
        uint32_t what = rng() % 10;
        if (what < 4 || live.empty()) {
            size_t size = random_size();
            // Success must be exactly "some free block is at least the fit size".
            bool expect = heap.largest_free() >= tlsf_fit_size(heap.tlsf, size);
            void *p = tlsf_malloc(heap.tlsf, size);
            ASSERT_EQ(p != nullptr, expect) << "op " << op << " size " << size;
            if (p) {
                check_new(p, size);
                // A pointer already in the map would mean the same memory was handed out twice.
                ASSERT_EQ(live.count(p), 0u);
                fill(p, size, next_tag);
                live[p] = {size, next_tag++};
            }
        } else if (what < 7) {
            auto it = random_live();
            ASSERT_TRUE(holds(it->first, it->second.size, it->second.tag)) << "op " << op;
            tlsf_free(heap.tlsf, it->first);
            live.erase(it);
        } else {
            auto it = random_live();
            void *old = it->first;
            // Copied because the map entry is erased before its size and tag were last needed in
            // principle; the copy does not depend on the iterator.
            Live entry = it->second;
            size_t before = tlsf_block_size(old);
            size_t size = random_size();
            void *p = tlsf_realloc(heap.tlsf, old, size);
            if (!p) {
                // A failed realloc must leave the block's size and contents alone, so its entry in
                // live stays as it is.
                EXPECT_EQ(tlsf_block_size(old), before);
                ASSERT_TRUE(holds(old, entry.size, entry.tag)) << "op " << op;
                continue;
            }
            check_new(p, size);
            // Only the shorter of the old and new lengths is preserved; bytes gained by growing
            // have no defined content yet.
            ASSERT_TRUE(holds(p, std::min(size, entry.size), entry.tag)) << "op " << op;
            // Erasing comes first because an in-place realloc returns the same pointer, which
            // would otherwise look like a duplicate below.
            live.erase(it);
            ASSERT_EQ(live.count(p), 0u);
            fill(p, size, next_tag);
            live[p] = {size, next_tag++};
        }

        if (op % 250 == 0 || op == c.ops - 1) {
            heap.expect_consistent();
            std::map<void *, size_t> used;
            for (size_t i = 0; i < heap.pools.size(); i++) {
                std::vector<Block> blocks = walk(heap.pools[i]);
                EXPECT_EQ(blocks.front().ptr, spans[i].first);
                EXPECT_EQ(blocks.back().ptr + blocks.back().size, spans[i].second);
                for (const Block &b : blocks) {
                    if (b.used) {
                        used[reinterpret_cast<void *>(b.ptr)] = b.size;
                    }
                }
            }
            // Equal counts plus a match for each live pointer prove both sets are the same, so no
            // block was lost or left behind.
            ASSERT_EQ(used.size(), live.size()) << "op " << op;
            for (const auto &[ptr, entry] : live) {
                ASSERT_EQ(used.count(ptr), 1u);
                EXPECT_EQ(used[ptr], tlsf_block_size(ptr));
                EXPECT_GE(used[ptr], entry.size);
            }
            // EXPECT failures, and ASSERT failures inside expect_consistent, do not end this test
            // by themselves. Returning here avoids running more traffic on a broken heap.
            if (HasFailure()) {
                return;
            }
        }
    }

    for (const auto &[ptr, entry] : live) {
        EXPECT_TRUE(holds(ptr, entry.size, entry.tag));
        tlsf_free(heap.tlsf, ptr);
    }
    heap.expect_consistent();
    for (size_t i = 0; i < heap.pools.size(); i++) {
        std::vector<Block> blocks = walk(heap.pools[i]);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_FALSE(blocks[0].used);
        // One free block of the starting size shows that every split was merged back with no bytes
        // lost.
        EXPECT_EQ(blocks[0].size, initial[i]);
    }
}

// two_pools needs its explicit 64 KiB limit: sized from the 24 KiB first pool, the largest block
// would be 2 * 16384 - 8 = 32760 bytes, and the 40 KiB pool would be cut.
const ModelCase kModelCases[] = {
    {"one_pool", 1, 64 * 1024, 0, 0, 8192, 20000},
    {"two_pools", 2, 24 * 1024, 64 * 1024, 40 * 1024, 8192, 20000},
    {"small_classes_only", 3, 4096, 0, 0, 200, 20000},
    {"port_sized", 4, 213 * 1024, 0x42000, 0, 65536, 8000},
    {"cut_to_max", 5, 40 * 1024, 8 * 1024, 0, 12 * 1024, 8000},
};

INSTANTIATE_TEST_SUITE_P(Tlsf, TlsfModel, ::testing::ValuesIn(kModelCases),
                         [](const auto &param) { return std::string(param.param.name); });

// ---- exhaustion

class TlsfExhaust : public ::testing::TestWithParam<size_t> {};

// Repeats one size until the heap refuses it, then checks that the refusal was justified, that one
// freed block is usable again, and that freeing all restores a single block.
TEST_P(TlsfExhaust, FillsUpThenReturnsNull) {
    size_t size = GetParam();
    Heap heap(16 * 1024);
    std::vector<void *> blocks;
    while (void *p = tlsf_malloc(heap.tlsf, size)) {
        blocks.push_back(p);
        // Ends the loop if malloc never fails; a 16 KiB heap cannot hold nearly this many blocks.
        ASSERT_LT(blocks.size(), 20000u);
    }
    ASSERT_FALSE(blocks.empty());
    EXPECT_LT(heap.largest_free(), tlsf_fit_size(heap.tlsf, size));
    EXPECT_EQ(tlsf_malloc(heap.tlsf, size), nullptr);
    heap.expect_consistent();

    // A freed block serves the largest request its own class guarantees (an equal request may
    // round up past it).
    void *&middle = blocks[blocks.size() / 2];
    // middle is a reference into the vector, so the replacement pointer below overwrites the freed
    // one and the final loop frees each block once.
    tlsf_free(heap.tlsf, middle);
    size_t n = tlsf_largest_request(heap.tlsf, heap.largest_free());
    // Rounding down to a class start costs less than a sixteenth. With 8-byte size words, 3000
    // makes a 3008-byte block in the class starting at 2944, so n is 2936, while asking for 3000
    // again would search from 3072.
    EXPECT_GE(n + size / 16 + TLSF_ALIGN, size);
    middle = tlsf_malloc(heap.tlsf, n);
    EXPECT_NE(middle, nullptr);
    for (void *p : blocks) {
        tlsf_free(heap.tlsf, p);
    }
    EXPECT_EQ(walk(heap.pools[0]).size(), 1u);
}

// With 8-byte size words the first four sizes all use the 32-byte minimum block, 200 lands exactly
// on a class start, and 3000 and 9000 fall between class starts.
INSTANTIATE_TEST_SUITE_P(Tlsf, TlsfExhaust, ::testing::Values(0, 1, 13, 24, 200, 3000, 9000));

TEST(Tlsf, HugeRequestsFailWithoutHarm) {
    Heap heap(8 * 1024, 8 * 1024);
    void *keep = tlsf_malloc(heap.tlsf, 100);
    ASSERT_NE(keep, nullptr);
    fill(keep, 100, 9);
    // The limit here is 2 * 8192 - 8 = 16376 bytes, so even 16 KiB is over it. That test must
    // precede adding the header: SIZE_MAX - 7 plus 8 wraps to 0 and would pass as a tiny request.
    for (size_t size : {SIZE_MAX, SIZE_MAX - 7, SIZE_MAX / 2, size_t(1) << 20, size_t(16 * 1024)}) {
        EXPECT_EQ(tlsf_malloc(heap.tlsf, size), nullptr) << size;
        EXPECT_EQ(tlsf_realloc(heap.tlsf, keep, size), nullptr) << size;
        EXPECT_EQ(tlsf_fit_size(heap.tlsf, size), SIZE_MAX) << size;
    }
    EXPECT_TRUE(holds(keep, 100, 9));
    heap.expect_consistent();
}

// ---- pools

TEST(Tlsf, SecondPoolServesWhenFirstIsFull) {
    // The 64 KiB limit leaves room for the later 4096-byte pools. Pointers from the filling loop
    // are dropped on purpose, since the heap's regions own the memory.
    Heap heap(2048, 64 * 1024);
    while (tlsf_malloc(heap.tlsf, 64)) {
    }
    EXPECT_EQ(tlsf_malloc(heap.tlsf, 3000), nullptr);
    // Misaligned starts (the port adds regions 4 bytes in) and odd ones are accepted.
    for (size_t offset : {0, 4, 1, 7}) {
        SCOPED_TRACE(offset);
        pool_t pool = heap.add_pool(4096, offset);
        ASSERT_NE(pool, nullptr);
        uintptr_t lo = reinterpret_cast<uintptr_t>(heap.regions.back().data()) + offset;
        // Too large for what is left in the earlier pools.
        void *p = tlsf_malloc(heap.tlsf, 3000);
        ASSERT_NE(p, nullptr);
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        EXPECT_EQ(a % TLSF_ALIGN, 0u);
        EXPECT_GE(a, lo);
        // Together with the lower bound this proves the block came from the pool just added and
        // does not run past its end.
        EXPECT_LE(a + 3000, lo + 4096);
        std::vector<Block> blocks = walk(pool);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].ptr, a);
        EXPECT_TRUE(blocks[0].used);
        EXPECT_FALSE(blocks[1].used);
        heap.expect_consistent();
    }
    // The instance keeps reporting the pool it was created with, however many are added.
    EXPECT_EQ(tlsf_get_pool(heap.tlsf), heap.pools[0]);
}

// Each pool has room for just one 3000-byte block, so a and b land in different pools. The used
// size-0 header closing each pool stops forward merging, even if the two regions happen to lie
// close together.
TEST(Tlsf, FreeMergesAcrossOnlyOwnPool) {
    Heap heap(4096);
    heap.add_pool(4096);
    void *a = tlsf_malloc(heap.tlsf, 3000);
    void *b = tlsf_malloc(heap.tlsf, 3000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    tlsf_free(heap.tlsf, a);
    tlsf_free(heap.tlsf, b);
    heap.expect_consistent();
    EXPECT_EQ(walk(heap.pools[0]).size(), 1u);
    EXPECT_EQ(walk(heap.pools[1]).size(), 1u);
}

TEST(Tlsf, CreateRejectsTooLittleMemory) {
    std::vector<uint64_t> mem(1024);
    EXPECT_EQ(tlsf_create_with_pool(nullptr, 4096, 0), nullptr);
    EXPECT_EQ(tlsf_create_with_pool(mem.data(), 64, 0), nullptr);
    tlsf_t t = tlsf_create_with_pool(mem.data(), mem.size() * 8, 0);
    ASSERT_NE(t, nullptr);
    // Eight bytes cannot hold a minimum block and a closing header, so the call returns before
    // writing, and the instance living at this address is unharmed.
    EXPECT_EQ(tlsf_add_pool(t, mem.data(), 8), nullptr);
    EXPECT_EQ(tlsf_add_pool(t, nullptr, 4096), nullptr);
}

// A 4096-byte limit gives a largest block of 2 * 4096 - 8 = 8184 bytes. The 64 KiB region
// therefore becomes one block of that size and the rest stays unused.
TEST(Tlsf, PoolIsCutToMaxBytes) {
    Heap heap(64 * 1024, 4096);
    std::vector<Block> blocks = walk(heap.pools[0]);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_GE(blocks[0].size, 4096u);
    EXPECT_LT(blocks[0].size, 8192u);
    EXPECT_NE(tlsf_malloc(heap.tlsf, 4096 - 64), nullptr);
    EXPECT_EQ(tlsf_malloc(heap.tlsf, 8192), nullptr);
}

// ---- small contracts

TEST(Tlsf, NullAndZeroAndDoubleFree) {
    Heap heap(4096);
    tlsf_free(heap.tlsf, nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    void *a = tlsf_malloc(heap.tlsf, 0);
    void *b = tlsf_malloc(heap.tlsf, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    void *c = tlsf_realloc(heap.tlsf, nullptr, 50);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(tlsf_block_size(c), 50u);
    tlsf_free(heap.tlsf, a);
    // Block a is first in the pool and b is still in use, so a kept its own header after the first
    // free. The second call finds the free flag there and returns.
    tlsf_free(heap.tlsf, a);
    heap.expect_consistent();
    tlsf_free(heap.tlsf, b);
    tlsf_free(heap.tlsf, c);
    EXPECT_EQ(walk(heap.pools[0]).size(), 1u);
}

// ---- realloc

TEST(Tlsf, ReallocGrowsInPlaceIntoFreeNext) {
    Heap heap(4096);
    void *a = tlsf_malloc(heap.tlsf, 100);
    void *b = tlsf_malloc(heap.tlsf, 100);
    // Keeps b from merging with the large free remainder, so a can grow only into b's space.
    void *guard = tlsf_malloc(heap.tlsf, 16);
    fill(a, 100, 1);
    tlsf_free(heap.tlsf, b);
    void *grown = tlsf_realloc(heap.tlsf, a, 180);
    EXPECT_EQ(grown, a);
    EXPECT_GE(tlsf_block_size(a), 180u);
    EXPECT_TRUE(holds(a, 100, 1));
    heap.expect_consistent();
    // Growing by exactly the sliver left behind takes all of it.
    std::vector<Block> blocks = walk(heap.pools[0]);
    ASSERT_GE(blocks.size(), 3u);
    ASSERT_FALSE(blocks[1].used);
    // With 8-byte size words, a and b are 112 bytes each. Growing a to 180 takes 192 of the 224
    // and leaves a 32-byte free block, so whole is 184 + 8 + 24 = 216.
    size_t whole = tlsf_block_size(a) + Heap::overhead() + blocks[1].size;
    EXPECT_EQ(tlsf_realloc(heap.tlsf, a, whole), a);
    EXPECT_EQ(tlsf_block_size(a), whole);
    EXPECT_TRUE(holds(a, 100, 1));
    EXPECT_EQ(walk(heap.pools[0])[1].ptr, reinterpret_cast<uintptr_t>(guard));
    heap.expect_consistent();
    tlsf_free(heap.tlsf, guard);
    tlsf_free(heap.tlsf, a);
    EXPECT_EQ(walk(heap.pools[0]).size(), 1u);
}

// The guard behind a keeps the released tail a separate block. With 8-byte size words, 1008
// shrinks to 208 and leaves 800, a payload of 792.
TEST(Tlsf, ReallocShrinksInPlaceAndFreesTail) {
    Heap heap(4096);
    void *a = tlsf_malloc(heap.tlsf, 1000);
    void *guard = tlsf_malloc(heap.tlsf, 16);
    fill(a, 1000, 2);
    EXPECT_EQ(tlsf_realloc(heap.tlsf, a, 200), a);
    EXPECT_TRUE(holds(a, 200, 2));
    EXPECT_LT(tlsf_block_size(a), 1000u);
    std::vector<Block> blocks = walk(heap.pools[0]);
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_FALSE(blocks[1].used);
    EXPECT_GE(blocks[1].size, 700u);
    heap.expect_consistent();
    // A few bytes less keeps the block as it is.
    size_t size = tlsf_block_size(a);
    EXPECT_EQ(tlsf_realloc(heap.tlsf, a, size - 4), a);
    EXPECT_EQ(tlsf_block_size(a), size);
    tlsf_free(heap.tlsf, guard);
}

// With b in use directly behind it, a cannot grow in place, so realloc allocates, copies and frees
// the old block. That block then shows up free at the start of the pool.
TEST(Tlsf, ReallocMovesWhenNextIsUsed) {
    Heap heap(4096);
    void *a = tlsf_malloc(heap.tlsf, 100);
    void *b = tlsf_malloc(heap.tlsf, 100);
    fill(a, 100, 3);
    fill(b, 100, 4);
    void *moved = tlsf_realloc(heap.tlsf, a, 600);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_TRUE(holds(moved, 100, 3));
    EXPECT_TRUE(holds(b, 100, 4));
    std::vector<Block> blocks = walk(heap.pools[0]);
    ASSERT_GE(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].ptr, reinterpret_cast<uintptr_t>(a));
    EXPECT_FALSE(blocks[0].used);
    heap.expect_consistent();
}

TEST(Tlsf, ReallocFailureLeavesBlock) {
    Heap heap(4096);
    void *a = tlsf_malloc(heap.tlsf, 100);
    void *b = tlsf_malloc(heap.tlsf, 100);
    ASSERT_NE(b, nullptr);
    fill(a, 100, 5);
    size_t size = tlsf_block_size(a);
    // 3900 is under the size limit, so the failure comes from finding no free block large enough.
    // The old block must not be freed on that path.
    EXPECT_EQ(tlsf_realloc(heap.tlsf, a, 3900), nullptr);
    EXPECT_EQ(tlsf_block_size(a), size);
    EXPECT_TRUE(holds(a, 100, 5));
    heap.expect_consistent();
}

// ---- largest satisfiable request

// Frees every other block of a filled pool with growing sizes, so the largest free block lands
// in many different classes and positions.
void expect_largest_request_exact(Heap &heap) {
    // Only the first pool is scanned, so the heap must have no other, or the n + 1 request could
    // succeed elsewhere. For a free payload of 3128 with 8-byte size words, n is 3072 - 8 = 3064,
    // and n + 1 already needs 3192. The probe block is freed again, so callers can repeat the
    // check.
    size_t largest = 0;
    for (const Block &b : walk(tlsf_get_pool(heap.tlsf))) {
        if (!b.used) {
            largest = std::max(largest, b.size);
        }
    }
    size_t n = tlsf_largest_request(heap.tlsf, largest);
    ASSERT_GT(n, 0u) << largest;
    EXPECT_LE(tlsf_fit_size(heap.tlsf, n), largest);
    EXPECT_GT(tlsf_fit_size(heap.tlsf, n + 1), largest);
    EXPECT_EQ(tlsf_malloc(heap.tlsf, n + 1), nullptr) << "largest free " << largest;
    void *p = tlsf_malloc(heap.tlsf, n);
    EXPECT_NE(p, nullptr) << "largest free " << largest;
    tlsf_free(heap.tlsf, p);
}

TEST(Tlsf, LargestRequestOfFreshPools) {
    // The odd step runs through every remainder modulo 8, and the range crosses several powers of
    // two, where the number of size classes changes.
    for (size_t bytes = 1100; bytes < 40000; bytes += 173) {
        SCOPED_TRACE(bytes);
        Heap heap(bytes);
        expect_largest_request_exact(heap);
    }
    Heap port(213 * 1024, 0x42000);
    expect_largest_request_exact(port);
}

TEST(Tlsf, LargestRequestOfFragmentedPool) {
    Heap heap(96 * 1024);
    std::vector<void *> blocks;
    // Sizes run 8, 15, 25, 38 and so on until one no longer fits, spreading the blocks over many
    // classes.
    for (size_t size = 8; void *p = tlsf_malloc(heap.tlsf, size); size += size / 3 + 5) {
        blocks.push_back(p);
    }
    // Blocks at odd indexes stay in use, so the freed ones cannot merge with each other.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        tlsf_free(heap.tlsf, blocks[i]);
        SCOPED_TRACE(i);
        expect_largest_request_exact(heap);
    }
}

TEST(Tlsf, LargestRequestOfTinyBlocks) {
    Heap heap(4096);
    EXPECT_EQ(tlsf_largest_request(heap.tlsf, 0), 0u);
    for (size_t size = 1; size < 200; size++) {
        size_t n = tlsf_largest_request(heap.tlsf, size);
        // Zero means that no request fits. With 8-byte size words this holds below 24 bytes, where
        // even an empty request needs 24, so the upper comparison would not hold for n = 0.
        if (n) {
            EXPECT_LE(tlsf_fit_size(heap.tlsf, n), size);
        }
        EXPECT_GT(tlsf_fit_size(heap.tlsf, n + 1), size);
    }
}

} // namespace
