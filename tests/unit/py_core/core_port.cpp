// Test definitions of the port and supervisor hooks the object core declares: a port heap over
// malloc with a budget (the board's free RAM), and no-op supervisor work. Shared by the unit
// tests and the benchmarks.

#include <cstdio>
#include <cstdlib>
#include <map>

#include "core_port.h"
#include "py/port_hooks.h"

static size_t core_port_budget = 0;
static size_t core_port_used = 0;
static std::map<void *, size_t> port_blocks;
void (*core_extra_roots)() = nullptr;
int core_wake_count = 0;
int core_irq_disabled = 0;

void core_port_set_budget(size_t bytes) {
    core_port_budget = bytes;
}
size_t core_port_in_use() {
    return core_port_used;
}
size_t core_port_blocks_in_use() {
    return port_blocks.size();
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    if (core_port_used + size > core_port_budget) {
        return nullptr;
    }
    void *p = aligned_alloc(16, (size + 15) & ~size_t(15));
    port_blocks[p] = size;
    core_port_used += size;
    return p;
}

void port_free(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto it = port_blocks.find(pointer);
    if (it == port_blocks.end()) {
        fprintf(stderr, "port_free of a block the port never lent\n");
        abort();
    }
    core_port_used -= it->second;
    port_blocks.erase(it);
    free(pointer);
}

size_t port_heap_get_largest_free_size(void) {
    return core_port_budget - core_port_used;
}

void background_callback_run_all(void) {}

void supervisor_gc_collect_roots(void) {
    if (core_extra_roots != nullptr) {
        core_extra_roots();
    }
}

void port_wake_main_task(void) {
    ++core_wake_count;
}
void common_hal_mcu_disable_interrupts(void) {
    ++core_irq_disabled;
}
void common_hal_mcu_enable_interrupts(void) {
    --core_irq_disabled;
}

void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d\n", int(reason));
    abort();
}
