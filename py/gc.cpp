// The collected heap: areas of 16-byte blocks with a two-bit allocation table, a finaliser bit
// table and a scan bit table per area; first-fit allocation; conservative mark and sweep.
//
// Invariants: a block's state is free, head, tail (continuing the nearest head before it) or
// mark (a head found live in the running collection). No free block lies in allocation-table
// bytes below an area's gc_last_free_atb_index, and no block above gc_last_used_block is in use.

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/port_hooks.h"
#include "py/runtime.h"
#include "py/state.h"

// Blocks move from free to head and tail in gc_alloc, from head to mark while a collection traces,
// and from mark back to head in sweep, which frees the heads nobody marked. AT_FREE is zero, so a
// cleared table describes an empty area and find_free can test four blocks with one byte compare.
// A collection has a fixed order: gc_collect_start, then the roots, then gc_collect_end, which
// runs finalisers before it sweeps. The areas form a list starting at MEM.area, and a null
// gc_last_free_area means that there is no heap.
enum : uint8_t {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

#define MEM (nb_state_ctx.mem)
#define LOCK_DEPTH (nb_state_ctx.thread.gc_lock_depth)
// Bit 0 of the lock depth says a collection is running; the bits above count nested gc_lock calls,
// which is why they go in steps of 2. Depth 5 is two gc_lock calls during a collection.
static constexpr uint16_t LOCK_COLLECTING = 1;
static constexpr uint16_t LOCK_STEP = 2;

static inline size_t area_blocks(const nb_state_mem_area_t *a) {
    return a->gc_alloc_table_byte_len * 4;
}

// Four blocks share a byte, lowest bits first: block 5 is in byte 1, shifted by 2.
static inline unsigned at_get(const nb_state_mem_area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / 4] >> (2 * (block % 4))) & 3;
}

static inline void at_set(nb_state_mem_area_t *a, size_t block, unsigned kind) {
    uint8_t &byte = a->gc_alloc_table_start[block / 4];
    unsigned shift = 2 * (block % 4);
    byte = uint8_t((byte & ~(3u << shift)) | (kind << shift));
}

static inline bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / 8] >> (block % 8)) & 1;
}

static inline void bit_set(uint8_t *table, size_t block, bool on) {
    if (on) {
        table[block / 8] = uint8_t(table[block / 8] | (1u << (block % 8)));
    } else {
        table[block / 8] = uint8_t(table[block / 8] & ~(1u << (block % 8)));
    }
}

static inline uint8_t *block_ptr(const nb_state_mem_area_t *a, size_t block) {
    return a->gc_pool_start + block * GC_BLOCK_SIZE;
}

// The area whose pool holds p, or null. Most words scanned are not heap addresses: one range
// check over all pools rejects them; a heap address usually lies in the area of the one before.
static nb_state_mem_area_t *area_of(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    if (b < MEM.gc_lowest || b >= MEM.gc_highest) {
        return nullptr; // also when there is no heap (both null)
    }
    nb_state_mem_area_t *a = MEM.gc_recent_area;
    if (b >= a->gc_pool_start && b < a->gc_pool_end) {
        return a;
    }
    for (a = &MEM.area; a != nullptr; a = a->next) {
        if (b >= a->gc_pool_start && b < a->gc_pool_end) {
            MEM.gc_recent_area = a;
            return a;
        }
    }
    return nullptr;
}

// Recomputes the range of all pools after the chain changed.
static void areas_changed(void) {
    MEM.gc_lowest = MEM.area.gc_pool_start;
    MEM.gc_highest = MEM.area.gc_pool_end;
    for (nb_state_mem_area_t *a = MEM.area.next; a != nullptr; a = a->next) {
        MEM.gc_lowest = a->gc_pool_start < MEM.gc_lowest ? a->gc_pool_start : MEM.gc_lowest;
        MEM.gc_highest = a->gc_pool_end > MEM.gc_highest ? a->gc_pool_end : MEM.gc_highest;
    }
    MEM.gc_recent_area = &MEM.area;
}

// Lays out an area in [start, end): tables first, the pool at the end.
static void area_init(nb_state_mem_area_t *a, uint8_t *start, uint8_t *end) {
    // The pool is laid out backwards from this rounded end in multiples of 64 bytes, so every
    // block address is a multiple of 16. Marking relies on that when it rejects words with any of
    // the low four bits set.
    end = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(end) & ~uintptr_t(15));
    size_t total = end > start ? size_t(end - start) : 0;
    // One table byte serves 64 pool bytes plus half a byte in each of the two bit tables, 66 bytes
    // or 528 bits in all. For 4096 bytes this gives 8 * 4095 / 528 = 62 table bytes, two bit
    // tables of 31 bytes and a pool of 3968 bytes, 248 blocks.
    size_t atb = total > 0 ? 8 * (total - 1) / 528 : 0;
    size_t bits = (4 * atb + 7) / 8;
    a->next = nullptr;
    a->gc_alloc_table_start = start;
    a->gc_alloc_table_byte_len = atb;
    a->gc_finaliser_table_start = start + atb + 1;
    a->gc_collect_table_start = a->gc_finaliser_table_start + bits;
    a->gc_pool_start = end - 64 * atb;
    a->gc_pool_end = end;
    a->gc_last_free_atb_index = 0;
    a->gc_last_used_block = 0;
    memset(start, 0, atb + 1 + 2 * bits);
}

void gc_init(void *start, void *end) {
    area_init(&MEM.area, static_cast<uint8_t *>(start), static_cast<uint8_t *>(end));
    MEM.gc_stack_overflow = 0;
    MEM.gc_auto_collect_enabled = 1;
    MEM.gc_last_free_area = &MEM.area;
    MEM.gc_peak_used = 0;
    MEM.gc_collections = 0;
    MEM.gc_peak_total = area_blocks(&MEM.area) * GC_BLOCK_SIZE;
    areas_changed();
    LOCK_DEPTH = 0;
}

void gc_add(void *start, void *end) {
    uintptr_t s = (reinterpret_cast<uintptr_t>(start) + sizeof(void *) - 1) & ~(sizeof(void *) - 1);
    nb_state_mem_area_t *a = reinterpret_cast<nb_state_mem_area_t *>(s);
    area_init(a, reinterpret_cast<uint8_t *>(a + 1), static_cast<uint8_t *>(end));
    size_t total = area_blocks(a) * GC_BLOCK_SIZE;
    nb_state_mem_area_t *last = &MEM.area;
    total += area_blocks(last) * GC_BLOCK_SIZE;
    while (last->next != nullptr) {
        last = last->next;
        total += area_blocks(last) * GC_BLOCK_SIZE;
    }
    last->next = a;
    areas_changed();
    if (total > MEM.gc_peak_total) {
        MEM.gc_peak_total = total;
    }
}

// Each group of four blocks costs 64 pool bytes and one table byte, and each bit table a byte per
// eight blocks; a fixed 68 is added and the sum is rounded down to 16. For 100 blocks: 25 * 65 + 2
// * 13 + 68 = 1719, giving 1712.
size_t gc_area_size_for_blocks(size_t n_blocks) {
    size_t r4 = (n_blocks + 3) & ~size_t(3);
    size_t size = (n_blocks + 3) / 4 * 65 + 2 * ((r4 + 7) / 8) + 68;
    return size & ~size_t(15);
}

size_t gc_get_max_new_split(void) {
    return port_heap_get_largest_free_size();
}

void gc_lock(void) {
    LOCK_DEPTH = uint16_t(LOCK_DEPTH + LOCK_STEP);
}

void gc_unlock(void) {
    // An unmatched unlock must not wrap the counter, and at depth 1 it must leave the collecting
    // bit alone.
    if (LOCK_DEPTH >= LOCK_STEP) {
        LOCK_DEPTH = uint16_t(LOCK_DEPTH - LOCK_STEP);
    }
}

bool gc_is_locked(void) {
    return LOCK_DEPTH != 0;
}

// Drops every nested gc_lock at once but keeps the collecting bit, which belongs to the running
// collection.
void gc_unlock_all(void) {
    LOCK_DEPTH = uint16_t(LOCK_DEPTH & LOCK_COLLECTING);
}

bool gc_alloc_possible(void) {
    return MEM.gc_last_free_area != nullptr;
}

bool gc_ptr_on_heap(const void *ptr) {
    return area_of(ptr) != nullptr;
}

// ---- Allocation ---------------------------------------------------------------------------

// A table word covers 16 blocks, block k in bits 2k+1..2k (the table is little-endian on every
// target). LANES holds bit 2k of every block.
static constexpr uint32_t LANES = 0x55555555u;

// The table word at p (any alignment).
static inline uint32_t load_word(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

static inline void store_word(uint8_t *p, uint32_t w) {
    memcpy(p, &w, sizeof w);
}

// Bit 2k set when block k of the table word w is in use (head, tail or mark).
static inline uint32_t used_lanes(uint32_t w) {
    return (w | (w >> 1)) & LANES;
}

// Number of lanes set in a mask of LANES bits.
static inline unsigned count_lanes(uint32_t m) {
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0Fu;
    return (m * 0x01010101u) >> 24;
}

// First fit of n free blocks from the search area on; returns the area and the last block.
// Blocks are taken 16 at a time: a run may join the free blocks at the top of one table word
// to those at the bottom of the next, and a word's own runs of n are found by ANDing its free
// lanes shifted by one block each. The table's last bytes are read into a word padded with
// used blocks.
static nb_state_mem_area_t *find_free(size_t n, size_t *end_block) {
    for (nb_state_mem_area_t *a = MEM.gc_last_free_area; a != nullptr; a = a->next) {
        size_t run = 0;
        const uint8_t *atb = a->gc_alloc_table_start;
        size_t len = a->gc_alloc_table_byte_len;
        for (size_t i = a->gc_last_free_atb_index; i < len; i += 4) {
            uint32_t w;
            if (i + 4 <= len) {
                w = load_word(&atb[i]);
            } else {
                w = LANES;
                memcpy(&w, &atb[i], len - i);
            }
            uint32_t used = used_lanes(w);
            if (used == LANES) {
                run = 0;
                continue;
            }
            if (used == 0) {
                if (run + 16 >= n) {
                    *end_block = i * 4 + (n - run) - 1;
                    return a;
                }
                run += 16;
                continue;
            }
            size_t low = size_t(__builtin_ctz(used)) / 2; // free blocks at the bottom
            if (run + low >= n) {
                *end_block = i * 4 + (n - run) - 1;
                return a;
            }
            if (n < 16) {
                uint32_t free = ~used & LANES;
                uint32_t starts = free;
                for (size_t k = 1; k < n && starts != 0; ++k) {
                    starts &= free >> (2 * k);
                }
                if (starts != 0) {
                    *end_block = i * 4 + size_t(__builtin_ctz(starts)) / 2 + n - 1;
                    return a;
                }
            }
            run = size_t(__builtin_clz(used)) / 2; // free blocks at the top
        }
    }
    return nullptr;
}

// Marks blocks s … e of a as one allocation: s the head, the rest tails.
static void mark_allocation(nb_state_mem_area_t *a, size_t s, size_t e) {
    at_set(a, s, AT_HEAD);
    size_t b = s + 1;
    for (; b <= e && (b & 3) != 0; ++b) {
        at_set(a, b, AT_TAIL);
    }
    if (b + 3 <= e) {
        size_t bytes = (e + 1 - b) / 4;
        memset(&a->gc_alloc_table_start[b / 4], 0xAA, bytes);
        b += 4 * bytes;
    }
    for (; b <= e; ++b) {
        at_set(a, b, AT_TAIL);
    }
}

// Takes a new area from the port able to hold n blocks (and about as large as the heap).
static bool grow_heap(size_t n) {
    size_t wanted = gc_area_size_for_blocks(n);
    size_t can = gc_get_max_new_split();
    if (wanted > can) {
        return false;
    }
    size_t blocks = 0;
    for (nb_state_mem_area_t *a = &MEM.area; a != nullptr; a = a->next) {
        blocks += area_blocks(a);
    }
    size_t size = gc_area_size_for_blocks(blocks);
    if (size < wanted) {
        size = wanted;
    }
    if (size > can) {
        size = can;
    }
    uint8_t *region = static_cast<uint8_t *>(port_malloc(size, false));
    if (region == nullptr) {
        return false;
    }
    gc_add(region, region + size);
    return true;
}

void *gc_alloc(size_t n_bytes, unsigned alloc_flags) {
    size_t n = n_bytes / GC_BLOCK_SIZE + (n_bytes % GC_BLOCK_SIZE != 0);
    if (n == 0 || LOCK_DEPTH != 0) {
        return nullptr;
    }
    if (MEM.gc_last_free_area == nullptr) {
        nb_port_fatal(NB_FATAL_GC_ALLOC_OUTSIDE_VM);
    }
    bool collected = !MEM.gc_auto_collect_enabled || (alloc_flags & GC_ALLOC_FLAG_NO_AUTO_COLLECT);
    bool added = false;
    size_t e = 0;
    nb_state_mem_area_t *a;
    for (;;) {
        a = find_free(n, &e);
        if (a != nullptr) {
            break;
        }
        if (!collected) {
            gc_collect();
            collected = true;
        } else if (!added) {
            if (!grow_heap(n)) {
                return nullptr;
            }
            added = true;
        } else {
            return nullptr;
        }
    }
    size_t s = e - n + 1;
    if (n == 1) {
        MEM.gc_last_free_area = a;
        a->gc_last_free_atb_index = (e + 1) / 4;
    }
    if (a->gc_last_used_block < e) {
        a->gc_last_used_block = e;
    }
    mark_allocation(a, s, e);
    uint8_t *p = block_ptr(a, s);
    if (n <= 2) {
        // Most allocations are one or two blocks: zeroed by word stores, without a call.
        uint32_t *words = reinterpret_cast<uint32_t *>(p);
        words[0] = words[1] = words[2] = words[3] = 0;
        if (n == 2) {
            words[4] = words[5] = words[6] = words[7] = 0;
        }
    } else {
        memset(p, 0, n * GC_BLOCK_SIZE);
    }
    bit_set(a->gc_finaliser_table_start, s, alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER);
    bit_set(a->gc_collect_table_start, s, !(alloc_flags & GC_ALLOC_FLAG_DO_NOT_COLLECT));
    return p;
}

// The block of the allocation starting at p, or false when p is not the start of one.
static bool head_of(const void *p, nb_state_mem_area_t **area, size_t *block) {
    nb_state_mem_area_t *a = area_of(p);
    if (a == nullptr) {
        return false;
    }
    size_t off = size_t(static_cast<const uint8_t *>(p) - a->gc_pool_start);
    if (off % GC_BLOCK_SIZE != 0) {
        return false;
    }
    size_t b = off / GC_BLOCK_SIZE;
    unsigned k = at_get(a, b);
    // Finalisers run between marking and sweeping, when live allocations still carry AT_MARK, so
    // during a collection that state also counts as a start.
    if (k != AT_HEAD && !(k == AT_MARK && (LOCK_DEPTH & LOCK_COLLECTING))) {
        return false;
    }
    *area = a;
    *block = b;
    return true;
}

// Counts the head and the tails after it; no length is stored anywhere, so the tail states are the
// only record of an allocation's size.
static size_t count_blocks(const nb_state_mem_area_t *a, size_t block) {
    size_t n = 1;
    size_t total = area_blocks(a);
    while (block + n < total && at_get(a, block + n) == AT_TAIL) {
        ++n;
    }
    return n;
}

// Gives the size in whole blocks, so a 20-byte request reports 32, and 0 for anything that is not
// the start of an allocation.
size_t gc_nbytes(const void *ptr) {
    nb_state_mem_area_t *a;
    size_t b;
    if (ptr == nullptr || !head_of(ptr, &a, &b)) {
        return 0;
    }
    return count_blocks(a, b) * GC_BLOCK_SIZE;
}

void gc_free(void *ptr) {
    // Depth 1 is a collection with no gc_lock held, where a finaliser may free memory; any gc_lock
    // makes the call do nothing.
    if (LOCK_DEPTH > 1 || ptr == nullptr) {
        return;
    }
    nb_state_mem_area_t *a;
    size_t b;
    if (!head_of(ptr, &a, &b)) {
        return;
    }
    // Freeing by hand drops the finaliser: __del__ will not run for this block.
    bit_set(a->gc_finaliser_table_start, b, false);
    if (a != MEM.gc_last_free_area) {
        // The list order of the two areas is not known here, so the search goes back to the first
        // area and cannot miss the freed blocks.
        MEM.gc_last_free_area = &MEM.area;
    }
    if (b / 4 < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = b / 4;
    }
    size_t total = area_blocks(a);
    at_set(a, b, AT_FREE);
    for (size_t i = b + 1; i < total && at_get(a, i) == AT_TAIL; ++i) {
        at_set(a, i, AT_FREE);
    }
}

// Stays in place when the block count is unchanged, shrinks or can grow into free blocks directly
// behind; otherwise it moves if allow_move permits. On a null result for a non-zero size the old
// allocation is untouched and still belongs to the caller. A null ptr allocates scanned memory
// without a finaliser.
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (LOCK_DEPTH != 0) {
        return nullptr;
    }
    nb_state_mem_area_t *a;
    size_t b;
    if (!head_of(ptr, &a, &b)) {
        return nullptr;
    }
    size_t want = n_bytes / GC_BLOCK_SIZE + (n_bytes % GC_BLOCK_SIZE != 0);
    size_t have = count_blocks(a, b);
    if (want == have) {
        return ptr;
    }
    if (want < have) {
        // The cut-off tails become free, and both search hints are pulled back so that they do not
        // lie beyond the new hole. gc_last_used_block may stay too high, as it is only an upper
        // bound until the next sweep.
        for (size_t i = b + want; i < b + have; ++i) {
            at_set(a, i, AT_FREE);
        }
        MEM.gc_last_free_area = &MEM.area;
        if ((b + want) / 4 < a->gc_last_free_atb_index) {
            a->gc_last_free_atb_index = (b + want) / 4;
        }
        return ptr;
    }
    size_t total = area_blocks(a);
    size_t free_after = 0;
    for (size_t i = b + have; i < total && have + free_after < want; ++i) {
        if (at_get(a, i) != AT_FREE) {
            break;
        }
        ++free_after;
    }
    if (have + free_after >= want) {
        for (size_t i = b + have; i < b + want; ++i) {
            at_set(a, i, AT_TAIL);
        }
        if (a->gc_last_used_block < b + want - 1) {
            a->gc_last_used_block = b + want - 1;
        }
        // Only the added blocks are cleared; leftover bytes in the old last block keep their
        // contents.
        memset(block_ptr(a, b + have), 0, (want - have) * GC_BLOCK_SIZE);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    // The copy must inherit both table bits, or a moved object would lose its finaliser or a raw
    // buffer would start being scanned.
    unsigned flags = 0;
    if (bit_get(a->gc_finaliser_table_start, b)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(a->gc_collect_table_start, b)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    void *moved = gc_alloc(n_bytes, flags);
    if (moved == nullptr) {
        return nullptr;
    }
    // Copies whole old blocks, which fit because the new allocation has more of them.
    memcpy(moved, ptr, have * GC_BLOCK_SIZE);
    gc_free(ptr);
    return moved;
}

// ---- Marking ------------------------------------------------------------------------------

static void mark_children(nb_state_mem_area_t *a, size_t block);

// Marks the allocation that word w addresses (exact head only) and everything it reaches.
static void mark_word(uintptr_t w) {
    // A pointer into the middle of an allocation keeps nothing alive, so holders must keep the
    // start address somewhere the collector looks.
    if (w & (GC_BLOCK_SIZE - 1)) {
        return;
    }
    nb_state_mem_area_t *a = area_of(reinterpret_cast<void *>(w));
    if (a == nullptr) {
        return;
    }
    size_t b = (w - reinterpret_cast<uintptr_t>(a->gc_pool_start)) / GC_BLOCK_SIZE;
    if (at_get(a, b) != AT_HEAD) {
        return;
    }
    at_set(a, b, AT_MARK);
    mark_children(a, b);
}

// Scans the allocation at block (if it is scanned memory), marking and stacking its children,
// then drains the mark stack.
static void mark_children(nb_state_mem_area_t *a, size_t block) {
    // The stack in MEM is used from its bottom on each call, so calls must not nest; children are
    // therefore marked in this loop and not through mark_word.
    size_t sp = 0;
    for (;;) {
        if (bit_get(a->gc_collect_table_start, block)) {
            size_t n = count_blocks(a, block);
            const uintptr_t *words = reinterpret_cast<const uintptr_t *>(block_ptr(a, block));
            size_t n_words = n * GC_BLOCK_SIZE / sizeof(uintptr_t);
            for (size_t i = 0; i < n_words; ++i) {
                uintptr_t w = words[i];
                if (w & (GC_BLOCK_SIZE - 1)) {
                    continue;
                }
                nb_state_mem_area_t *ca = area_of(reinterpret_cast<void *>(w));
                if (ca == nullptr) {
                    continue;
                }
                size_t cb = (w - reinterpret_cast<uintptr_t>(ca->gc_pool_start)) / GC_BLOCK_SIZE;
                if (at_get(ca, cb) != AT_HEAD) {
                    continue;
                }
                // Marking before pushing lets each allocation be stacked at most once, so cycles
                // end.
                at_set(ca, cb, AT_MARK);
                if (sp < GC_MARK_STACK_SIZE) {
                    MEM.gc_block_stack[sp] = cb;
                    MEM.gc_area_stack[sp] = ca;
                    ++sp;
                } else {
                    // The child stays marked but its contents are unread; gc_collect_end sees the
                    // flag and rescans.
                    MEM.gc_stack_overflow = 1;
                }
            }
        }
        if (sp == 0) {
            return;
        }
        --sp;
        block = MEM.gc_block_stack[sp];
        a = MEM.gc_area_stack[sp];
    }
}

// Must come before any other root is given: it clears the overflow flag and sets the collecting
// bit, which from here on refuses allocation and a second collection.
void gc_collect_start(void) {
    LOCK_DEPTH = uint16_t(LOCK_DEPTH | LOCK_COLLECTING);
    MEM.gc_stack_overflow = 0;
    // The state's root section, then the used part of the Python value stack.
    void **start = nb_state_root_start();
    gc_collect_root(start, size_t(nb_state_root_end() - start));
    nb_state_thread_t &th = nb_state_ctx.thread;
    if (th.pystack_start != nullptr && th.pystack_cur > th.pystack_start) {
        gc_collect_root(reinterpret_cast<void **>(th.pystack_start),
                        size_t(th.pystack_cur - th.pystack_start) / sizeof(void *));
    }
}

// Takes any words, not just valid pointers: null, unaligned values and addresses outside the pools
// are ignored by mark_word.
void gc_collect_root(void **ptrs, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        mark_word(reinterpret_cast<uintptr_t>(ptrs[i]));
    }
}

void gc_collect_ptr(void *ptr) {
    mark_word(reinterpret_cast<uintptr_t>(ptr));
}

// Scans [sp, stack top) word by word. Not inlined, so that the caller's frame (holding the
// spilled registers) lies above this function's locals. Reading every stack word is the point,
// so AddressSanitizer's red zones are not checked here.
__attribute__((noinline, no_sanitize_address)) static void scan_stack_from_here(void) {
    volatile uintptr_t marker = 0;
    uintptr_t lo = reinterpret_cast<uintptr_t>(&marker) & ~(sizeof(uintptr_t) - 1);
    // Heap pointers held only in frames above stack_top are not seen, so it must lie above every
    // frame that holds one.
    uintptr_t hi = reinterpret_cast<uintptr_t>(nb_state_ctx.thread.stack_top);
    if (hi <= lo) {
        return;
    }
    const uintptr_t *p = reinterpret_cast<const uintptr_t *>(lo);
    const uintptr_t *end = reinterpret_cast<const uintptr_t *>(hi & ~(sizeof(uintptr_t) - 1));
    for (; p < end; ++p) {
        mark_word(*p);
    }
    (void)marker;
}

__attribute__((noinline)) void gc_helper_collect_regs_and_stack(void) {
    // Forces every callee-saved register into this frame, where the stack scan finds them.
    __builtin_unwind_init();
    scan_stack_from_here();
}

// Calls obj.__del__(obj) if the object has one. Runs with the heap locked; an exception from
// the finaliser is printed and ignored, one from the lookup is ignored.
static void gc_run_finaliser(void *obj) {
    nb_obj_t o = NB_OBJ_FROM_PTR(obj);
    nb_obj_t dest[2] = {NB_OBJ_NULL, NB_OBJ_NULL};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_load_method_maybe(o, NB_QSTR___del__, dest);
        nlr_pop();
    } else {
        return;
    }
    if (dest[0] != NB_OBJ_NULL) {
        nb_call_function_1_protected(dest[0], o);
    }
}

// Runs the finalisers of unmarked objects (of those `match` accepts, when it is given).
static void run_finalisers(bool (*match)(const void *obj) = nullptr) {
    for (nb_state_mem_area_t *a = &MEM.area; a != nullptr; a = a->next) {
        size_t last = a->gc_last_used_block;
        size_t total = area_blocks(a);
        for (size_t b = 0; b <= last && b < total; ++b) {
            if (a->gc_finaliser_table_start[b / 8] == 0) {
                b |= 7; // no finaliser among these eight blocks
                continue;
            }
            if (!bit_get(a->gc_finaliser_table_start, b) || at_get(a, b) != AT_HEAD) {
                continue;
            }
            void *obj = block_ptr(a, b);
            if (match != nullptr && !match(obj)) {
                continue;
            }
            bit_set(a->gc_finaliser_table_start, b, false);
            if (*static_cast<void **>(obj) != nullptr) {
                gc_run_finaliser(obj);
            }
        }
    }
}

// The 16 lane bits of a LANES mask as bits 0 … 15.
static inline uint32_t lane_bits(uint32_t m) {
    m = (m | (m >> 1)) & 0x33333333u;
    m = (m | (m >> 2)) & 0x0F0F0F0Fu;
    m = (m | (m >> 4)) & 0x00FF00FFu;
    return (m | (m >> 8)) & 0x0000FFFFu;
}

// Sweeps one table word: unmarked heads and their tails become free, marks become heads.
// *freeing says on entry whether the word's first blocks continue an unmarked allocation, and
// on return whether its last block belongs to one. A tail belongs to the nearest head below it,
// so adding one at the block after every unmarked head (and at block 0 when freeing) carries
// through that head's run of tails, clearing exactly the tails to free.
static inline uint32_t sweep_word(uint32_t w, bool *freeing) {
    uint32_t lo = w & LANES;
    uint32_t hi = (w >> 1) & LANES;
    uint32_t heads = lo & ~hi;
    uint32_t marks = lo & hi;
    uint32_t tails = hi & ~lo;
    uint32_t tails2 = tails | (tails << 1);
    uint32_t freed_tails = tails2 & ~(tails2 + ((heads << 2) | (*freeing ? 1u : 0u)));
    uint32_t freed = heads | (heads << 1) | freed_tails;
    *freeing = (freed >> 30) & 1;
    return w & ~freed & ~(marks << 1);
}

// Frees unmarked allocations, unmarks the live ones, returns emptied added areas. Records the
// bytes still live (or, when the run ends without ever having collected, all that was used).
static void sweep(bool final) {
    nb_state_mem_area_t *prev = nullptr;
    nb_state_mem_area_t *a = &MEM.area;
    size_t in_use = 0;
    size_t live = 0;
    bool removed = false;
    while (a != nullptr) {
        size_t total = area_blocks(a);
        size_t last = a->gc_last_used_block;
        size_t last_in_use = 0;
        bool any = false;
        bool freeing = false;
        uint8_t *atb = a->gc_alloc_table_start;
        size_t limit = last < total ? last + 1 : total;
        size_t b = 0;
        for (; b + 16 <= limit; b += 16) {
            uint32_t w = load_word(&atb[b / 4]);
            if (w == 0) {
                freeing = false;
                continue;
            }
            uint32_t in_use_lanes = used_lanes(w);
            uint32_t now = sweep_word(w, &freeing);
            any = any || (w & (w >> 1) & LANES) != 0;
            in_use += count_lanes(in_use_lanes);
            uint32_t left = used_lanes(now);
            if (left != 0) {
                live += count_lanes(left);
                last_in_use = b + (31 - size_t(__builtin_clz(left))) / 2;
            }
            store_word(&atb[b / 4], now);
            // Freed heads lose their finaliser bits (the two bytes of these 16 blocks).
            uint8_t *fin = &a->gc_finaliser_table_start[b / 8];
            if ((fin[0] | fin[1]) != 0) {
                uint32_t freed = lane_bits(w & ~(w >> 1) & LANES);
                fin[0] = uint8_t(fin[0] & ~freed);
                fin[1] = uint8_t(fin[1] & ~(freed >> 8));
            }
        }
        for (; b < limit; ++b) {
            if ((b & 3) == 0 && b + 3 <= last) {
                // Whole table bytes of free blocks, or of tails, in one step.
                uint8_t byte = atb[b / 4];
                if (byte == 0) {
                    freeing = false;
                    b += 3;
                    continue;
                }
                if (byte == 0xAA) {
                    in_use += 4;
                    if (freeing) {
                        atb[b / 4] = 0;
                    } else {
                        last_in_use = b + 3;
                        live += 4;
                    }
                    b += 3;
                    continue;
                }
            }
            unsigned kind = at_get(a, b);
            in_use += kind != AT_FREE;
            switch (kind) {
            case AT_HEAD:
                bit_set(a->gc_finaliser_table_start, b, false);
                at_set(a, b, AT_FREE);
                freeing = true;
                break;
            case AT_MARK:
                at_set(a, b, AT_HEAD);
                freeing = false;
                last_in_use = b;
                any = true;
                ++live;
                break;
            case AT_TAIL:
                if (freeing) {
                    at_set(a, b, AT_FREE);
                } else {
                    last_in_use = b;
                    ++live;
                }
                break;
            default:
                freeing = false;
                break;
            }
        }
        a->gc_last_used_block = last_in_use;
        a->gc_last_free_atb_index = 0;
        nb_state_mem_area_t *next = a->next;
        if (!any && prev != nullptr) {
            prev->next = next;
            port_free(a);
            removed = true;
        } else {
            prev = a;
        }
        a = next;
    }
    if (removed) {
        areas_changed();
    }
    size_t bytes = (final && MEM.gc_collections == 0 ? in_use : live) * GC_BLOCK_SIZE;
    if (bytes > MEM.gc_peak_used) {
        MEM.gc_peak_used = bytes;
    }
    MEM.gc_collections += !final;
}

void gc_collect_end(void) {
    while (MEM.gc_stack_overflow) {
        MEM.gc_stack_overflow = 0;
        for (nb_state_mem_area_t *a = &MEM.area; a != nullptr; a = a->next) {
            size_t total = area_blocks(a);
            for (size_t b = 0; b <= a->gc_last_used_block && b < total; ++b) {
                if (at_get(a, b) == AT_MARK) {
                    mark_children(a, b);
                }
            }
        }
    }
    run_finalisers();
    sweep(false);
    MEM.gc_last_free_area = &MEM.area;
    LOCK_DEPTH = uint16_t(LOCK_DEPTH & ~LOCK_COLLECTING);
}

// A gc_lock does not prevent this collection; only one already running does. Registers and stack
// are scanned after the state's roots, and all roots must be in before gc_collect_end frees what
// was not reached.
void gc_collect(void) {
    if (LOCK_DEPTH & LOCK_COLLECTING) {
        return; // a finaliser asked for a collection inside one
    }
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_ptr(nb_state_ctx.vm.qstr_last_chunk);
    supervisor_gc_collect_roots();
    gc_collect_end();
}

void gc_finalise_matching(bool (*match)(const void *obj)) {
    if (MEM.gc_last_free_area == nullptr || (LOCK_DEPTH & LOCK_COLLECTING)) {
        return;
    }
    // Not a collection: the heap stays open, so a finaliser may allocate (a bus transfer's
    // buffer), and one that triggers a collection finds its own bit already cleared.
    run_finalisers(match);
}

void gc_deinit(void) {
    if (MEM.gc_last_free_area == nullptr) {
        return;
    }
    // Nothing is marked: every finaliser runs, everything is freed, added areas go back.
    LOCK_DEPTH = uint16_t(LOCK_DEPTH | LOCK_COLLECTING);
    run_finalisers();
    sweep(true);
    nb_state_mem_area_t *a = MEM.area.next;
    while (a != nullptr) {
        nb_state_mem_area_t *next = a->next;
        port_free(a);
        a = next;
    }
    memset(&MEM.area, 0, sizeof(MEM.area));
    MEM.gc_last_free_area = nullptr;
    MEM.gc_lowest = nullptr;
    MEM.gc_highest = nullptr;
    MEM.gc_recent_area = &MEM.area;
    LOCK_DEPTH = 0;
}

void gc_peaks(size_t *used, size_t *total, size_t *collections) {
    *used = MEM.gc_peak_used;
    *total = MEM.gc_peak_total;
    *collections = MEM.gc_collections;
}

// total, used and free are in bytes, while max_block and max_free are in blocks and are the
// largest found in any single area.
void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    if (MEM.gc_last_free_area == nullptr) {
        return;
    }
    for (nb_state_mem_area_t *a = &MEM.area; a != nullptr; a = a->next) {
        size_t total = area_blocks(a);
        info->total += total * GC_BLOCK_SIZE;
        size_t run_free = 0;
        size_t run_used = 0;
        // One step past the last block closes an allocation that reaches the area's end. For head,
        // tail, free, the free block ends a run of 2 and raises num_2block.
        for (size_t b = 0; b <= total; ++b) {
            unsigned k = b < total ? at_get(a, b) : unsigned(AT_FREE);
            if (b == total || k == AT_HEAD || k == AT_MARK || k == AT_FREE) {
                // an allocation ends here
                if (run_used == 1) {
                    info->num_1block += 1;
                } else if (run_used == 2) {
                    info->num_2block += 1;
                }
                if (run_used > info->max_block) {
                    info->max_block = run_used;
                }
                run_used = 0;
            }
            if (b == total) {
                break;
            }
            if (k == AT_FREE) {
                ++run_free;
                if (run_free > info->max_free) {
                    info->max_free = run_free;
                }
                info->free += GC_BLOCK_SIZE;
            } else {
                run_free = 0;
                ++run_used;
                info->used += GC_BLOCK_SIZE;
            }
        }
    }
    info->max_new_split = gc_get_max_new_split();
}
