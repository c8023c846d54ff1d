#pragma once
// The collected heap: 16-byte blocks in one or more areas, conservative mark and sweep.
//
// Only the interpreter's thread uses the heap. gc_alloc returns zeroed memory or null and may
// run a collection (every object the caller still needs must be reachable: locals on the
// machine stack count). The heap grows by areas taken from the port heap when a collection did
// not free enough, and is handed back whole by gc_deinit at the end of every run.

#include <cstddef>
#include <cstdint>

constexpr size_t GC_BLOCK_SIZE = 16;
constexpr size_t GC_MARK_STACK_SIZE = 64;

enum : unsigned {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_DO_NOT_COLLECT = 2,
    GC_ALLOC_FLAG_NO_AUTO_COLLECT = 4, // fail (or grow the heap) rather than collect
};

// An area of the heap: its tables and pool.
struct nb_state_mem_area_t {
    nb_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;
    size_t gc_last_used_block;
};

// Heap state (part of the interpreter state).
struct nb_state_mem_t {
    nb_state_mem_area_t area;
    int gc_stack_overflow;
    size_t gc_block_stack[GC_MARK_STACK_SIZE];
    nb_state_mem_area_t *gc_area_stack[GC_MARK_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    nb_state_mem_area_t *gc_last_free_area;
    // The lowest pool start and highest pool end of all areas (null when there is no heap),
    // and the area of the last address found, for finding an address's area quickly.
    uint8_t *gc_lowest;
    uint8_t *gc_highest;
    nb_state_mem_area_t *gc_recent_area;
    // Figures of the run, for reports: the most bytes live after a collection (or in use at the
    // end, when there was none), the most pool bytes of all areas together, the collections.
    size_t gc_peak_used;
    size_t gc_peak_total;
    size_t gc_collections;
};

// Heap statistics.
struct gc_info_t {
    size_t total; // bytes, as used and free
    size_t used;
    size_t free;
    size_t max_free; // blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block; // blocks
    size_t max_new_split;
};

// Sets up the first area in [start, end); clears the lock depth; enables auto collection.
void gc_init(void *start, void *end);
// Appends a further area in [start, end) (memory the port lent; handed back by the heap).
void gc_add(void *start, void *end);
// Runs now, once, the finalisers of the objects `match` accepts; they stay allocated. Used at
// the end of a run where an order matters (files before the devices they are written to).
void gc_finalise_matching(bool (*match)(const void *obj));
// Sweeps everything (running finalisers), returns added areas to the port, forgets the heap.
void gc_deinit(void);

// Nested heap locks: while locked every allocation fails (MemoryError "heap is locked").
void gc_lock(void);
void gc_unlock(void);
bool gc_is_locked(void);
// Drops every heap lock (the prompt does this after an aborted statement).
void gc_unlock_all(void);

// n_bytes of zeroed memory (flags GC_ALLOC_FLAG_*), or null. May collect and grow the heap.
// Outside a run (no heap) the board restarts into safe mode.
void *gc_alloc(size_t n_bytes, unsigned alloc_flags);
// Frees the allocation at p at once (ignored for null and while locked).
void gc_free(void *ptr);
// Resizes the allocation; null ptr allocates, 0 bytes frees. Returns null on failure (the old
// allocation stays valid) or when it would have to move and allow_move is false.
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// Bytes of the allocation that starts at ptr (0 when ptr is not the start of one).
size_t gc_nbytes(const void *ptr);

// A full collection.
void gc_collect(void);
// The phases of a collection, for callers that add their own roots.
void gc_collect_start(void);
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end(void);
// Scans the callee-saved registers and the machine stack up to the recorded stack top.
void gc_helper_collect_regs_and_stack(void);

// True once a heap exists (between gc_init and gc_deinit).
bool gc_alloc_possible(void);
// True when ptr lies in any area's pool.
bool gc_ptr_on_heap(const void *ptr);
// Statistics of all areas.
void gc_info(gc_info_t *info);
// The run's most bytes live after a collection (all bytes in use at gc_deinit when nothing was
// collected), most pool bytes of all areas, and number of collections; kept after gc_deinit
// until the next gc_init.
void gc_peaks(size_t *used, size_t *total, size_t *collections);
// The largest area the port could lend now (bytes).
size_t gc_get_max_new_split(void);
// Bytes of an area (record, tables and pool) able to hold n_blocks blocks.
size_t gc_area_size_for_blocks(size_t n_blocks);
