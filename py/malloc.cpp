// The m_ allocation front ends: flags to gc_alloc flags, and MemoryError on failure.

#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"

// Turns a byte count and M_MALLOC flags into a single gc_alloc call; the allocating functions
// below mostly just choose the flags. Collection is opted into here but opted out of in gc_alloc,
// so a missing COLLECT flag sets the do-not-collect bit. With the RAISE flag a failure ends in
// m_malloc_fail, otherwise the caller gets null and has to test for it. Resizing goes through
// gc_realloc instead, and the size helpers report overflow through the same m_malloc_fail.
void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    unsigned gc_flags = 0;
    if (!(flags & M_MALLOC_FLAG_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_MALLOC_FLAG_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    void *p = gc_alloc(num_bytes, gc_flags);
    // Null for a zero-byte request is not a failure, so even the raising variants can return null
    // for size 0.
    if (p == nullptr && num_bytes != 0 && (flags & M_MALLOC_FLAG_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE | M_MALLOC_FLAG_COLLECT);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes,
                           M_MALLOC_FLAG_RAISE | M_MALLOC_FLAG_COLLECT | M_MALLOC_FLAG_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *p = gc_realloc(ptr, new_num_bytes, true);
    if (p == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return p;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        nb_raise_msg(&nb_type_MemoryError,
                     NB_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    nb_raise_msg_varg(&nb_type_MemoryError,
                      NB_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      unsigned(num_bytes));
}

// Sizes are checked before they reach the allocator: with a 32-bit size_t, 65536 * 65536 would
// wrap to 0 and pass as a tiny request.
size_t m_size_mul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

size_t m_size_add(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

// Fills in only the type word; num_bytes must cover at least nb_obj_base_t, and the caller sets
// the remaining fields.
void *nb_obj_malloc_helper(size_t num_bytes, const nb_obj_type_t *type) {
    nb_obj_base_t *o = static_cast<nb_obj_base_t *>(m_malloc(num_bytes));
    o->type = type;
    return o;
}

void *nb_obj_malloc_with_finaliser_helper(size_t num_bytes, const nb_obj_type_t *type) {
    nb_obj_base_t *o = static_cast<nb_obj_base_t *>(m_malloc_with_finaliser(num_bytes));
    o->type = type;
    return o;
}
