// The mpz library's allocation functions over malloc, so the benchmark measures the arithmetic
// and not a heap configuration.

#include <cstdio>
#include <cstdlib>

#include "py/misc.h"

void *m_malloc_without_collect(size_t num_bytes) {
    void *p = malloc(num_bytes == 0 ? 1 : num_bytes);
    if (p == nullptr) {
        m_malloc_fail(num_bytes);
    }
    return p;
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *p = realloc(ptr, new_num_bytes == 0 ? 1 : new_num_bytes);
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
    fprintf(stderr, "out of memory (%zu bytes)\n", num_bytes);
    exit(1);
}
