#pragma once
// The Python value stack: frames of bytecode calls and temporary argument arrays, carved in
// strict last-in-first-out order from a region the supervisor lends for one run.
//
// The region is described by pystack_start/end/cur in the thread state. A catch frame records
// pystack_cur when it is pushed and a jump restores it, so everything allocated after a frame
// is released when an exception passes through it.

#include <cstddef>
#include <cstdint>

// Allocation granule: every block is a multiple of 8 bytes.
constexpr size_t NB_PYSTACK_ALIGN = 8;

// Uses [start, end) as the value stack of this run (start 8-byte aligned); nothing allocated.
void nb_pystack_init(void *start, void *end);

// n bytes (rounded up to 8) from the top of the stack, not zeroed. Raises RuntimeError
// "pystack exhausted" when the region is full; nothing is changed then.
void *nb_pystack_alloc(size_t n_bytes);

// Grows the block p of old_bytes to new_bytes (both as passed to nb_pystack_alloc): in place when
// p is the newest block, else a new block at the top with the contents copied (p then stays
// allocated until an older free releases it). Returns the block. Raises like nb_pystack_alloc.
void *nb_pystack_realloc(void *p, size_t old_bytes, size_t new_bytes);

// Frees p and everything allocated after it; p must lie within the used part of the stack.
void nb_pystack_free(void *p);

// Bytes in use and bytes still free.
size_t nb_pystack_usage(void);
size_t nb_pystack_free_bytes(void);
