// Allocation and collection figures of the collected heap (prints; never fails).
//
//   bench_core_heap [rounds]
// 1. allocation: small objects of 16..64 bytes, automatic collections in a 64 KiB heap;
// 2. one full collection of a 64 KiB heap full of small objects, all live (marking) and all
//    garbage (sweeping).

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/misc.h"
#include "py/state.h"
#include "tests/support/test_port.h"
#include "tests/support/test_vm.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr size_t HEAP_BYTES = 64 * 1024;
void *root = nullptr;

// A new session over a fresh heap, whose one extra root is `root`.
void fresh_heap() {
    test_vm_begin({HEAP_BYTES, 0, 512 * 1024, nb_state_core_init});
    test_extra_roots = [] { gc_collect_ptr(root); };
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

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 20;
    fresh_heap();
    const size_t n_alloc = 2000000;
    auto t0 = clock_type::now();
    for (size_t i = 0; i < n_alloc; ++i) {
        volatile void *p = m_malloc(16 + (i % 4) * 16);
        (void)p;
    }
    double alloc_s = seconds_since(t0);
    test_vm_end();
    printf("allocation: %zu objects of 16..64 bytes in a 64 KiB heap: %.1f ns each\n", n_alloc,
           alloc_s * 1e9 / double(n_alloc));

    double live_s = 0, dead_s = 0;
    size_t live_n = 0, dead_n = 0;
    for (int r = 0; r < rounds; ++r) {
        fresh_heap();
        nb_state_ctx.mem.gc_auto_collect_enabled = 0;
        live_n = fill(true);
        t0 = clock_type::now();
        gc_collect();
        live_s += seconds_since(t0);
        root = nullptr;
        test_vm_end();

        fresh_heap();
        nb_state_ctx.mem.gc_auto_collect_enabled = 0;
        dead_n = fill(false);
        t0 = clock_type::now();
        gc_collect();
        dead_s += seconds_since(t0);
        test_vm_end();
    }
    printf("full collection, 64 KiB heap, %zu live 16-byte objects in a list: %.1f us\n", live_n,
           live_s * 1e6 / rounds);
    printf("full collection, 64 KiB heap, %zu dead 16-byte objects: %.1f us\n", dead_n,
           dead_s * 1e6 / rounds);
    return 0;
}
