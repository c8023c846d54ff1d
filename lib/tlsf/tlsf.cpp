#include "lib/tlsf/tlsf.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

// Block layout. A block starts with one size word: its size in bytes from this header to the next
// block's header (a multiple of TLSF_ALIGN), with two flags in the low bits. The payload follows
// the size word, so block headers sit HDR bytes below an aligned address. A free block keeps its
// free-list links at the start of the payload, and its address in its own last word, where the
// next block finds it ("prev_phys") to merge backwards; that word is payload while the block is
// in use, which is why the next block keeps a "previous is free" flag. Each pool ends with a
// size-0 block marked used, so walks and merges stop there without a bounds check.

struct tlsf_block {
    size_t size;           // block size | flags
    tlsf_block *next_free; // free-list links, valid only while the block is free
    tlsf_block *prev_free;
};

struct tlsf_control {
    uint32_t fl_bitmap; // bit f: some list of first level f is non-empty
    uint32_t fl_count;  // first levels in use, fixed by max_bytes
    size_t max_block;   // largest block size any class holds
    tlsf_pool *first_pool;
    // Followed by tlsf_block *heads[fl_count][SL_COUNT] and uint32_t sl_bitmap[fl_count].
};

static constexpr size_t HDR = sizeof(size_t);
static constexpr size_t PTR = sizeof(void *);
static constexpr size_t ALIGN = TLSF_ALIGN;
static constexpr unsigned ALIGN_LOG2 = 3;
static constexpr size_t FLAG_FREE = 1;
static constexpr size_t FLAG_PREV_FREE = 2;
static constexpr size_t FLAG_MASK = FLAG_FREE | FLAG_PREV_FREE;

static constexpr unsigned SL_LOG2 = 4;
static constexpr unsigned SL_COUNT = 1u << SL_LOG2;
// Sizes below SMALL share first level 0, split linearly into SL_COUNT classes of ALIGN bytes.
static constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;
static constexpr size_t SMALL = size_t(1) << FL_SHIFT;

static constexpr size_t align_up(size_t n, size_t a) {
    return (n + a - 1) & ~(a - 1);
}

// A free block holds its header, two links and the trailing back link of the next block.
static constexpr size_t MIN_BLOCK = align_up(HDR + 3 * PTR, ALIGN);

// Largest log2 of a block size: keeps sizes from overflowing and the first levels within 32 bits.
static constexpr unsigned LOG2_LIMIT = sizeof(size_t) * CHAR_BIT - 2 < 31 + FL_SHIFT - 1
                                           ? sizeof(size_t) * CHAR_BIT - 2
                                           : 31 + FL_SHIFT - 1;

static_assert(size_t(1) << ALIGN_LOG2 == ALIGN);
static_assert(ALIGN % HDR == 0 && ALIGN % PTR == 0, "headers must keep payloads aligned");
static_assert(SMALL / SL_COUNT == ALIGN, "small classes are one alignment step apart");
static_assert(FLAG_MASK < ALIGN, "flags live in the size bits alignment leaves free");
static_assert(sizeof(tlsf_control) % PTR == 0, "class heads follow the control header");

// ---- blocks

static size_t blk_size(const tlsf_block *b) {
    return b->size & ~FLAG_MASK;
}
static bool blk_is_free(const tlsf_block *b) {
    return (b->size & FLAG_FREE) != 0;
}
static bool blk_prev_is_free(const tlsf_block *b) {
    return (b->size & FLAG_PREV_FREE) != 0;
}

static tlsf_block *blk_at(uintptr_t addr) {
    return reinterpret_cast<tlsf_block *>(addr);
}
static tlsf_block *blk_next(const tlsf_block *b) {
    return blk_at(reinterpret_cast<uintptr_t>(b) + blk_size(b));
}
// The back link in the last word of the previous block; valid only while that block is free.
static tlsf_block **blk_prev_phys(tlsf_block *b) {
    return reinterpret_cast<tlsf_block **>(b) - 1;
}

static void *blk_to_ptr(tlsf_block *b) {
    return reinterpret_cast<char *>(b) + HDR;
}
static tlsf_block *ptr_to_blk(const void *p) {
    return blk_at(reinterpret_cast<uintptr_t>(p) - HDR);
}

// Tells the block after free block `b` that its predecessor is free and where it starts.
static void blk_link_next(tlsf_block *b) {
    tlsf_block *next = blk_next(b);
    *blk_prev_phys(next) = b;
    next->size |= FLAG_PREV_FREE;
}

// Block size needed to hold `size` payload bytes; `size` must not exceed max_block.
static size_t blk_need(size_t size) {
    size_t n = align_up(size + HDR, ALIGN);
    return n < MIN_BLOCK ? MIN_BLOCK : n;
}

// ---- size classes

struct tlsf_index {
    unsigned fl;
    unsigned sl;
};

static unsigned floor_log2(size_t n) {
    return unsigned(std::bit_width(n)) - 1;
}

// The class a block of `size` bytes belongs to.
static tlsf_index class_of(size_t size) {
    if (size < SMALL) {
        return {0, unsigned(size >> ALIGN_LOG2)};
    }
    unsigned f = floor_log2(size);
    return {f - (FL_SHIFT - 1), unsigned(size >> (f - SL_LOG2)) - SL_COUNT};
}

// Width of the class holding `size`.
static size_t class_step(size_t size) {
    return size < SMALL ? ALIGN : size_t(1) << (floor_log2(size) - SL_LOG2);
}

// Smallest class start >= size: every block of that class or above is large enough, which is
// what lets malloc take a list head without looking at it.
static size_t class_ceil(size_t size) {
    size_t step = class_step(size);
    return (size + step - 1) & ~(step - 1);
}

// Start of the class holding `size`.
static size_t class_floor(size_t size) {
    return size & ~(class_step(size) - 1);
}

static tlsf_block **ctl_heads(tlsf_control *t) {
    return reinterpret_cast<tlsf_block **>(t + 1);
}
static uint32_t *ctl_sl_bitmap(tlsf_control *t) {
    return reinterpret_cast<uint32_t *>(ctl_heads(t) + t->fl_count * SL_COUNT);
}
static size_t ctl_bytes(unsigned fl_count) {
    return align_up(sizeof(tlsf_control) + fl_count * SL_COUNT * PTR + fl_count * 4, ALIGN);
}

static void list_insert(tlsf_control *t, tlsf_block *b) {
    tlsf_index ix = class_of(blk_size(b));
    tlsf_block **head = &ctl_heads(t)[ix.fl * SL_COUNT + ix.sl];
    b->next_free = *head;
    b->prev_free = nullptr;
    if (*head) {
        (*head)->prev_free = b;
    }
    *head = b;
    t->fl_bitmap |= 1u << ix.fl;
    ctl_sl_bitmap(t)[ix.fl] |= 1u << ix.sl;
}

static void list_remove(tlsf_control *t, tlsf_block *b) {
    tlsf_index ix = class_of(blk_size(b));
    tlsf_block **head = &ctl_heads(t)[ix.fl * SL_COUNT + ix.sl];
    if (b->next_free) {
        b->next_free->prev_free = b->prev_free;
    }
    if (b->prev_free) {
        b->prev_free->next_free = b->next_free;
    } else {
        *head = b->next_free;
        if (!*head) {
            uint32_t *sl_bitmap = ctl_sl_bitmap(t);
            sl_bitmap[ix.fl] &= ~(1u << ix.sl);
            if (!sl_bitmap[ix.fl]) {
                t->fl_bitmap &= ~(1u << ix.fl);
            }
        }
    }
}

// Head of the first non-empty list at class `ix` or above; null when there is none.
static tlsf_block *find_free(tlsf_control *t, tlsf_index ix) {
    uint32_t *sl_bitmap = ctl_sl_bitmap(t);
    uint32_t sl_map = sl_bitmap[ix.fl] & (~0u << ix.sl);
    if (!sl_map) {
        // Two shifts: ix.fl + 1 may be 32.
        uint32_t fl_map = t->fl_bitmap & ((~0u << ix.fl) << 1);
        if (!fl_map) {
            return nullptr;
        }
        ix.fl = unsigned(std::countr_zero(fl_map));
        sl_map = sl_bitmap[ix.fl];
    }
    ix.sl = unsigned(std::countr_zero(sl_map));
    return ctl_heads(t)[ix.fl * SL_COUNT + ix.sl];
}

// Marks used block `b` as `need` bytes long and frees what lies beyond, if that makes a block.
static void trim_used(tlsf_control *t, tlsf_block *b, size_t need) {
    size_t rest = blk_size(b) - need;
    if (rest < MIN_BLOCK) {
        return;
    }
    b->size = need | (b->size & FLAG_PREV_FREE);
    tlsf_block *tail = blk_next(b);
    tail->size = rest;
    tlsf_free(t, blk_to_ptr(tail));
}

// ---- public operations

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_bytes) {
    if (!mem) {
        return nullptr;
    }
    uintptr_t start = align_up(reinterpret_cast<uintptr_t>(mem), ALIGN);
    size_t skip = start - reinterpret_cast<uintptr_t>(mem);
    if (max_bytes == 0) {
        max_bytes = bytes;
    }
    unsigned log2 = max_bytes < SMALL ? FL_SHIFT : floor_log2(max_bytes);
    if (log2 > LOG2_LIMIT) {
        log2 = LOG2_LIMIT;
    }
    unsigned fl_count = log2 - (FL_SHIFT - 1) + 1;
    size_t control = ctl_bytes(fl_count);
    if (bytes < skip || bytes - skip < control) {
        return nullptr;
    }

    tlsf_control *t = reinterpret_cast<tlsf_control *>(start);
    t->fl_bitmap = 0;
    t->fl_count = fl_count;
    t->max_block = (size_t(2) << log2) - ALIGN;
    t->first_pool = nullptr;
    memset(ctl_heads(t), 0, control - sizeof(tlsf_control));
    t->first_pool =
        tlsf_add_pool(t, reinterpret_cast<void *>(start + control), bytes - skip - control);
    return t->first_pool ? t : nullptr;
}

pool_t tlsf_add_pool(tlsf_t t, void *mem, size_t bytes) {
    if (!mem) {
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t first = align_up(start + HDR, ALIGN) - HDR;
    size_t lead = first - start;
    // The pool holds one free block and the closing size-0 header.
    if (bytes < lead + MIN_BLOCK + HDR) {
        return nullptr;
    }
    size_t size = (bytes - lead - HDR) & ~(ALIGN - 1);
    if (size > t->max_block) {
        size = t->max_block;
    }
    tlsf_block *b = blk_at(first);
    b->size = size | FLAG_FREE;
    blk_next(b)->size = 0;
    blk_link_next(b);
    list_insert(t, b);
    return reinterpret_cast<pool_t>(b);
}

pool_t tlsf_get_pool(tlsf_t t) {
    return t->first_pool;
}

void *tlsf_malloc(tlsf_t t, size_t size) {
    if (size > t->max_block) {
        return nullptr;
    }
    size_t need = blk_need(size);
    tlsf_index ix = class_of(class_ceil(need));
    if (ix.fl >= t->fl_count) {
        return nullptr;
    }
    tlsf_block *b = find_free(t, ix);
    if (!b) {
        return nullptr;
    }
    list_remove(t, b);
    size_t rest = blk_size(b) - need;
    if (rest >= MIN_BLOCK) {
        // Split: the tail stays free; its successor already knows a free block precedes it.
        tlsf_block *tail = blk_at(reinterpret_cast<uintptr_t>(b) + need);
        tail->size = rest | FLAG_FREE;
        blk_link_next(tail);
        list_insert(t, tail);
        b->size = need | (b->size & FLAG_PREV_FREE);
    } else {
        b->size &= ~FLAG_FREE;
        blk_next(b)->size &= ~FLAG_PREV_FREE;
    }
    return blk_to_ptr(b);
}

void tlsf_free(tlsf_t t, void *ptr) {
    if (!ptr) {
        return;
    }
    tlsf_block *b = ptr_to_blk(ptr);
    if (blk_is_free(b)) {
        return;
    }
    size_t size = blk_size(b);
    tlsf_block *next = blk_next(b);
    if (blk_prev_is_free(b)) {
        tlsf_block *prev = *blk_prev_phys(b);
        list_remove(t, prev);
        size += blk_size(prev);
        b = prev;
    }
    if (blk_is_free(next)) {
        list_remove(t, next);
        size += blk_size(next);
    }
    // Merging leaves no free neighbour before b, so its "previous free" flag is clear.
    b->size = size | FLAG_FREE;
    blk_link_next(b);
    list_insert(t, b);
}

void *tlsf_realloc(tlsf_t t, void *ptr, size_t size) {
    if (!ptr) {
        return tlsf_malloc(t, size);
    }
    if (size > t->max_block) {
        return nullptr;
    }
    tlsf_block *b = ptr_to_blk(ptr);
    size_t need = blk_need(size);
    size_t have = blk_size(b);
    if (need > have) {
        tlsf_block *next = blk_next(b);
        if (!blk_is_free(next) || have + blk_size(next) < need) {
            void *moved = tlsf_malloc(t, size);
            if (moved) {
                memcpy(moved, ptr, have - HDR);
                tlsf_free(t, ptr);
            }
            return moved;
        }
        list_remove(t, next);
        b->size += blk_size(next);
        blk_next(b)->size &= ~FLAG_PREV_FREE;
    }
    trim_used(t, b, need);
    return ptr;
}

size_t tlsf_block_size(const void *ptr) {
    return ptr ? blk_size(ptr_to_blk(ptr)) - HDR : 0;
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    for (tlsf_block *b = reinterpret_cast<tlsf_block *>(pool); blk_size(b); b = blk_next(b)) {
        walker(blk_to_ptr(b), blk_size(b) - HDR, !blk_is_free(b), user);
    }
}

size_t tlsf_fit_size(tlsf_t t, size_t size) {
    if (size > t->max_block) {
        return SIZE_MAX;
    }
    size_t fit = class_ceil(blk_need(size));
    return class_of(fit).fl < t->fl_count ? fit - HDR : SIZE_MAX;
}

size_t tlsf_largest_request(tlsf_t t, size_t free_size) {
    // A request fits exactly when its rounded-up class start is at most the block's size, so the
    // answer is the start of the block's own class less the header.
    if (free_size > t->max_block - HDR) {
        free_size = t->max_block - HDR;
    }
    size_t size = free_size + HDR;
    return size < MIN_BLOCK ? 0 : class_floor(size) - HDR;
}

// ---- consistency checks

bool tlsf_check(tlsf_t t) {
    tlsf_block **heads = ctl_heads(t);
    uint32_t *sl_bitmap = ctl_sl_bitmap(t);
    for (unsigned fl = 0; fl < t->fl_count; fl++) {
        if (((t->fl_bitmap >> fl) & 1) != (sl_bitmap[fl] != 0)) {
            return false;
        }
        for (unsigned sl = 0; sl < SL_COUNT; sl++) {
            tlsf_block *b = heads[fl * SL_COUNT + sl];
            if (((sl_bitmap[fl] >> sl) & 1) != (b != nullptr)) {
                return false;
            }
            for (tlsf_block *prev = nullptr; b; prev = b, b = b->next_free) {
                tlsf_index ix = class_of(blk_size(b));
                tlsf_block *next = blk_next(b);
                if (!blk_is_free(b) || blk_prev_is_free(b) || b->prev_free != prev || ix.fl != fl ||
                    ix.sl != sl || blk_size(b) > t->max_block || blk_is_free(next) ||
                    !blk_prev_is_free(next) || *blk_prev_phys(next) != b) {
                    return false;
                }
            }
        }
    }
    return (t->fl_bitmap >> (t->fl_count - 1) >> 1) == 0;
}

bool tlsf_check_pool(pool_t pool) {
    tlsf_block *b = reinterpret_cast<tlsf_block *>(pool);
    tlsf_block *prev = nullptr;
    bool prev_free = false;
    if (reinterpret_cast<uintptr_t>(blk_to_ptr(b)) % ALIGN) {
        return false;
    }
    for (;;) {
        if (blk_prev_is_free(b) != prev_free || (prev_free && *blk_prev_phys(b) != prev)) {
            return false;
        }
        size_t size = blk_size(b);
        if (!size) {
            return !blk_is_free(b);
        }
        if (size % ALIGN || size < MIN_BLOCK || (prev_free && blk_is_free(b))) {
            return false;
        }
        prev_free = blk_is_free(b);
        prev = b;
        b = blk_next(b);
    }
}
