#pragma once
// The allocation front ends over the collected heap, and small helpers.
//
// All forms return zeroed memory. The raising forms raise MemoryError ("memory allocation
// failed, allocating %u bytes", or "... heap is locked"); the _maybe forms return null. Every
// form may run a collection. Memory "without collect" is raw data: never scanned for pointers.

#include <cstddef>
#include <cstdint>

// Front end flags.
enum : unsigned {
    M_MALLOC_FLAG_RAISE = 2,
    M_MALLOC_FLAG_COLLECT = 4,
    M_MALLOC_FLAG_FINALISER = 8,
};

// n bytes with the M_MALLOC_FLAG_* flags; null on failure unless M_MALLOC_FLAG_RAISE.
void *m_malloc_helper(size_t num_bytes, unsigned flags);
// Scanned memory; raises.
void *m_malloc(size_t num_bytes);
void *m_malloc0(size_t num_bytes);
// Scanned memory; null on failure.
void *m_malloc_maybe(size_t num_bytes);
// Raw memory (not scanned); raises.
void *m_malloc_without_collect(size_t num_bytes);
// Raw memory (not scanned); null on failure.
void *m_malloc_maybe_without_collect(size_t num_bytes);
// Scanned memory with the finaliser bit; raises.
void *m_malloc_with_finaliser(size_t num_bytes);
// Resizes (moving allowed); raises on failure unless new_num_bytes is 0 (then frees, null).
void *m_realloc(void *ptr, size_t new_num_bytes);
// Resizes; null on failure (ptr stays valid).
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
// Frees at once; null is ignored.
void m_free(void *ptr);
// Raises MemoryError for a failed request of num_bytes (the heap-is-locked text when locked).
[[noreturn]] void m_malloc_fail(size_t num_bytes);

// a * b; raises MemoryError when the product does not fit the machine word.
size_t m_size_mul(size_t a, size_t b);
// a + b; raises MemoryError when the sum does not fit the machine word.
size_t m_size_add(size_t a, size_t b);

// Typed helpers (element counts are overflow-checked).
template <typename T> inline T *m_new(size_t n) {
    return static_cast<T *>(m_malloc(m_size_mul(sizeof(T), n)));
}
template <typename T> inline T *m_new_maybe(size_t n) {
    return n > SIZE_MAX / sizeof(T) ? nullptr : static_cast<T *>(m_malloc_maybe(sizeof(T) * n));
}
template <typename T> inline T *m_new0(size_t n) {
    return m_new<T>(n);
}
template <typename T> inline T *m_renew(T *p, size_t n) {
    return static_cast<T *>(m_realloc(p, m_size_mul(sizeof(T), n)));
}
template <typename T> inline void m_del(T *p) {
    m_free(p);
}
