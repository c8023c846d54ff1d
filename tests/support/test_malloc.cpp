// The allocation functions the number engines use (py/misc.h), over malloc, for programs that
// run them without the collected heap. Blocks come zeroed, as the heap's do; a failed request
// throws std::bad_alloc, which stands for the MemoryError the heap raises.

#include <cstdlib>
#include <new>

#include "py/misc.h"

void *m_malloc_without_collect(size_t num_bytes) {
    void *p = calloc(1, num_bytes == 0 ? 1 : num_bytes);
    if (p == nullptr) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    if (new_num_bytes == 0) {
        free(ptr);
        return nullptr;
    }
    void *p = realloc(ptr, new_num_bytes);
    if (p == nullptr) {
        m_malloc_fail(new_num_bytes);
    }
    return p;
}

void m_free(void *ptr) {
    free(ptr);
}

size_t m_size_mul(size_t a, size_t b) {
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        m_malloc_fail(SIZE_MAX);
    }
    return r;
}

[[noreturn]] void m_malloc_fail(size_t num_bytes) {
    (void)num_bytes;
    throw std::bad_alloc();
}
