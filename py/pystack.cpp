// The Python value stack (see pystack.h).

#include "py/pystack.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/state.h"

static size_t pystack_round(size_t n) {
    return (n + (NB_PYSTACK_ALIGN - 1)) & ~(NB_PYSTACK_ALIGN - 1);
}

void nb_pystack_init(void *start, void *end) {
    NB_STATE_THREAD(pystack_start) = static_cast<uint8_t *>(start);
    NB_STATE_THREAD(pystack_end) = static_cast<uint8_t *>(end);
    NB_STATE_THREAD(pystack_cur) = static_cast<uint8_t *>(start);
}

void *nb_pystack_alloc(size_t n_bytes) {
    uint8_t *p = NB_STATE_THREAD(pystack_cur);
    size_t room = size_t(NB_STATE_THREAD(pystack_end) - p);
    // Compare before rounding so that a huge request cannot wrap around.
    if (n_bytes > room || pystack_round(n_bytes) > room) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("pystack exhausted"));
    }
    NB_STATE_THREAD(pystack_cur) = p + pystack_round(n_bytes);
    return p;
}

void *nb_pystack_realloc(void *p, size_t old_bytes, size_t new_bytes) {
    uint8_t *block = static_cast<uint8_t *>(p);
    if (block + pystack_round(old_bytes) == NB_STATE_THREAD(pystack_cur)) {
        // Newest block: extend in place.
        size_t room = size_t(NB_STATE_THREAD(pystack_end) - block);
        if (new_bytes > room || pystack_round(new_bytes) > room) {
            nb_raise_RuntimeError(NB_ERROR_TEXT("pystack exhausted"));
        }
        NB_STATE_THREAD(pystack_cur) = block + pystack_round(new_bytes);
        return block;
    }
    void *fresh = nb_pystack_alloc(new_bytes);
    memcpy(fresh, block, old_bytes < new_bytes ? old_bytes : new_bytes);
    return fresh;
}

void nb_pystack_free(void *p) {
    uint8_t *block = static_cast<uint8_t *>(p);
    if (block < NB_STATE_THREAD(pystack_start) || block > NB_STATE_THREAD(pystack_cur)) {
        // A block outside the used part means the LIFO discipline was broken: keep the stack
        // as it is rather than corrupting frames below.
        return;
    }
    NB_STATE_THREAD(pystack_cur) = block;
}

size_t nb_pystack_usage(void) {
    return size_t(NB_STATE_THREAD(pystack_cur) - NB_STATE_THREAD(pystack_start));
}

size_t nb_pystack_free_bytes(void) {
    return size_t(NB_STATE_THREAD(pystack_end) - NB_STATE_THREAD(pystack_cur));
}
