// Allocation and collection figures of the collected heap (prints; never fails).
//
//   bench_core_heap [rounds]
// 1. allocation: small objects of 16..64 bytes, automatic collections in a 64 KiB heap;
// 2. one full collection of a 64 KiB heap full of small objects, all live (marking) and all
//    garbage (sweeping).

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/stackctrl.h"
#include "py/state.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr size_t HEAP_BYTES = 64 * 1024;
void *root = nullptr;

void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void fresh_heap(void *heap) {
    memset(static_cast<void *>(&nb_state_ctx), 0, sizeof(nb_state_ctx));
    nb_stack_set_top(thread_stack_top());
    nb_stack_set_limit(512 * 1024);
    gc_init(heap, static_cast<char *>(heap) + HEAP_BYTES);
    nb_state_core_init();
}

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Fills the heap with 16-byte objects; with live = true each one points to the previous.
__attribute__((noinline)) size_t fill(bool live) {
    void *prev = nullptr;
    size_t n = 0;
    for (;;) {
        void **o = static_cast<void **>(m_malloc_maybe(16));
        if (o == nullptr) {
            break;
        }
        if (live) {
            o[0] = prev;
            prev = o;
        }
        ++n;
    }
    root = live ? prev : nullptr;
    return n;
}

} // namespace

extern void (*core_extra_roots)();

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 20;
    void *heap = aligned_alloc(16, HEAP_BYTES);
    core_extra_roots = [] { gc_collect_ptr(root); };

    fresh_heap(heap);
    const size_t n_alloc = 2000000;
    auto t0 = clock_type::now();
    for (size_t i = 0; i < n_alloc; ++i) {
        volatile void *p = m_malloc(16 + (i % 4) * 16);
        (void)p;
    }
    double alloc_s = seconds_since(t0);
    gc_deinit();
    printf("allocation: %zu objects of 16..64 bytes in a 64 KiB heap: %.1f ns each\n", n_alloc,
           alloc_s * 1e9 / double(n_alloc));

    double live_s = 0, dead_s = 0;
    size_t live_n = 0, dead_n = 0;
    for (int r = 0; r < rounds; ++r) {
        fresh_heap(heap);
        nb_state_ctx.mem.gc_auto_collect_enabled = 0;
        live_n = fill(true);
        t0 = clock_type::now();
        gc_collect();
        live_s += seconds_since(t0);
        root = nullptr;
        gc_deinit();

        fresh_heap(heap);
        nb_state_ctx.mem.gc_auto_collect_enabled = 0;
        dead_n = fill(false);
        t0 = clock_type::now();
        gc_collect();
        dead_s += seconds_since(t0);
        gc_deinit();
    }
    printf("full collection, 64 KiB heap, %zu live 16-byte objects in a list: %.1f us\n", live_n,
           live_s * 1e6 / rounds);
    printf("full collection, 64 KiB heap, %zu dead 16-byte objects: %.1f us\n", dead_n,
           dead_s * 1e6 / rounds);
    free(heap);
    return 0;
}
