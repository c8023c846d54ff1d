#pragma once

// Two-level segregated-fit allocator over memory the caller supplies.
//
// Free blocks sit in size classes: a first level of powers of two, each split into 16 equal
// second-level ranges (below 128 bytes, one class every 8 bytes). Two bitmaps find the smallest
// non-empty class that is large enough in constant time, so malloc and free are O(1); free merges
// a block with its free neighbours at once. Every pointer handed out is TLSF_ALIGN-aligned.
//
// Not thread-safe: the caller serialises every call on one instance (the port heap must, as the
// USB thread allocates too). Nothing here allocates, raises or logs; failures return null.

#include <cstddef>

typedef struct tlsf_control *tlsf_t; // an allocator instance (its control structure)
typedef struct tlsf_pool *pool_t;    // one region of memory managed by an instance

// Alignment of every returned pointer, and granularity of block sizes.
constexpr size_t TLSF_ALIGN = 8;

// Places the control structure at the start of `mem` and manages the rest as the first pool.
// Pools and blocks of up to `max_bytes` (0: `bytes`) are supported; it sizes the class tables
// (900 bytes for 264 KiB), and larger pools are cut short. Null if `bytes` is too small.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes, size_t max_bytes);

// Adds [mem, mem + bytes) as a further pool; any alignment of `mem` is accepted. The memory must
// stay untouched by others until the instance is abandoned. Null if the region is too small.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);

// Returns the first pool, the one made by tlsf_create_with_pool.
pool_t tlsf_get_pool(tlsf_t tlsf);

// Returns a TLSF_ALIGN-aligned block of at least `size` bytes from any pool, or null when no free
// block of at least tlsf_fit_size(size) exists (so a block freed by an equal request may be too
// small unless it merged). `size` 0 gives the smallest block (a unique pointer).
void *tlsf_malloc(tlsf_t tlsf, size_t size);

// Returns a block from tlsf_malloc/tlsf_realloc to the instance, merging it with free neighbours.
// Null is ignored; so is a block that is already free.
void tlsf_free(tlsf_t tlsf, void *ptr);

// Resizes a block, keeping its first min(old, new) bytes. Shrinks in place and grows in place when
// the following block is free and large enough; otherwise moves. On failure returns null and
// leaves the old block as it was. A null `ptr` is tlsf_malloc(size).
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);

// Returns the usable size of a block from tlsf_malloc/tlsf_realloc (at least what was asked for);
// 0 for null.
size_t tlsf_block_size(const void *ptr);

// Called once per block of a pool in address order: the block's pointer, its usable size (as
// tlsf_block_size would give) and whether it is in use. It must not call into the instance.
typedef void (*tlsf_walker)(void *ptr, size_t size, bool used, void *user);

// Calls `walker` for every block of `pool`, passing `user` through.
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);

// Returns the free-block size (in tlsf_walk_pool's units) that a request of `size` bytes really
// needs: tlsf_malloc(size) succeeds exactly when some free block is at least this large. Requests
// are rounded up to their size class, so this can exceed `size` by up to 1/16. SIZE_MAX when no
// pool of this instance could ever satisfy the request.
size_t tlsf_fit_size(tlsf_t tlsf, size_t size);

// Returns the largest request that a free block of `free_size` bytes (the size tlsf_walk_pool
// reports for it) satisfies: the largest n with tlsf_fit_size(n) <= free_size; 0 if none. The
// port walks its pools, takes the largest free block's size and passes it here; it then knows
// that tlsf_malloc(n) succeeds and tlsf_malloc(n + 1) fails (when no larger block is free).
size_t tlsf_largest_request(tlsf_t tlsf, size_t free_size);

// Checks the free lists and bitmaps against the blocks they hold; true when consistent. For tests
// and debugging: takes time proportional to the number of free blocks.
bool tlsf_check(tlsf_t tlsf);

// Checks the physical chain of one pool (sizes, flags, back links, no two adjacent free blocks);
// true when consistent. For tests and debugging: takes time proportional to the pool's blocks.
bool tlsf_check_pool(pool_t pool);
