// The platform-library heap of the host board: a fixed arena of the board's free RAM, so that a
// program that does not fit on the board does not fit here either.

#include "lib/tlsf/tlsf.h"
#include "rtos/posix/host_board.h"
#include "rtos/rtos.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>

static pthread_mutex_t heap_mutex = PTHREAD_MUTEX_INITIALIZER;
static tlsf_t heap;
static uintptr_t arena_start, arena_end;

bool host_heap_init(size_t bytes) {
    void *arena = aligned_alloc(16, (bytes + 15) & ~size_t(15));
    if (arena == nullptr) {
        fprintf(stderr, "kelpie: cannot reserve %zu bytes of board RAM\n", bytes);
        return false;
    }
    heap = tlsf_create_with_pool(arena, bytes, bytes);
    if (heap == nullptr) {
        fprintf(stderr, "kelpie: %zu bytes of RAM are too few for the heap\n", bytes);
        free(arena);
        return false;
    }
    arena_start = uintptr_t(arena);
    arena_end = arena_start + bytes;
    return true;
}

void rtos_ram_bounds(uintptr_t *start, uintptr_t *end) {
    *start = arena_start;
    *end = arena_end;
}

void *rtos_malloc(size_t size) {
    pthread_mutex_lock(&heap_mutex);
    void *p = heap != nullptr ? tlsf_malloc(heap, size) : nullptr;
    pthread_mutex_unlock(&heap_mutex);
    return p;
}

void *rtos_realloc(void *pointer, size_t size) {
    pthread_mutex_lock(&heap_mutex);
    void *p = heap != nullptr ? tlsf_realloc(heap, pointer, size) : nullptr;
    pthread_mutex_unlock(&heap_mutex);
    return p;
}

void rtos_free(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    pthread_mutex_lock(&heap_mutex);
    // Freed blocks are filled, so that a use after free shows as garbage rather than old data.
    memset(pointer, 0xDD, tlsf_block_size(pointer));
    tlsf_free(heap, pointer);
    pthread_mutex_unlock(&heap_mutex);
}
