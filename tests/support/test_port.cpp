// Test definitions of the port and supervisor hooks the interpreter core declares
// (py/port_hooks.h) and of the console sink: a port heap over malloc with a budget, counted
// background work and wake-ups, a critical section that only counts, and the console kept in a
// string. All weak: the firmware's own hooks win wherever they are linked in.

#include "tests/support/test_port.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "py/port_hooks.h"

// The console sink of the text layer (declared in py/objstr_deps.h, which needs the generated
// name tables; this file needs nothing of the interpreter).
void nb_hal_stdout_tx_strn_cooked(const char *text, size_t len);

#define WEAK [[gnu::weak]]

static size_t port_budget = 0;
static size_t port_used = 0;
static std::map<void *, size_t> port_blocks;
int test_background_runs = 0;
std::function<void()> test_background_hook;
void (*test_session_roots)() = nullptr;
void (*test_extra_roots)() = nullptr;
int test_wake_count = 0;
int test_irq_depth = 0;

void test_port_set_budget(size_t bytes) {
    port_budget = bytes;
}
size_t test_port_in_use() {
    return port_used;
}
size_t test_port_blocks_in_use() {
    return port_blocks.size();
}

std::string &test_console() {
    static std::string text;
    return text;
}

std::string test_console_crlf() {
    const std::string &raw = test_console();
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) {
            out += '\r';
        }
        out += raw[i];
    }
    return out;
}

void test_port_reset() {
    for (const auto &block : port_blocks) {
        free(block.first);
    }
    port_blocks.clear();
    port_used = 0;
    port_budget = 0;
    test_background_runs = 0;
    test_background_hook = nullptr;
    test_session_roots = nullptr;
    test_extra_roots = nullptr;
    test_wake_count = 0;
    test_irq_depth = 0;
    test_console().clear();
}

// ---- The hooks ------------------------------------------------------------------------------

WEAK void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    if (port_used + size > port_budget) {
        return nullptr;
    }
    void *p = aligned_alloc(16, (size + 15) & ~size_t(15));
    port_blocks[p] = size;
    port_used += size;
    return p;
}

WEAK void port_free(void *pointer) {
    if (pointer == nullptr) {
        return;
    }
    auto it = port_blocks.find(pointer);
    if (it == port_blocks.end()) {
        fprintf(stderr, "port_free of a block the port never lent\n");
        abort();
    }
    port_used -= it->second;
    port_blocks.erase(it);
    free(pointer);
}

WEAK size_t port_heap_get_largest_free_size(void) {
    return port_budget - port_used;
}

WEAK void background_callback_run_all(void) {
    ++test_background_runs;
    if (test_background_hook) {
        test_background_hook();
    }
}

WEAK void supervisor_gc_collect_roots(void) {
    if (test_session_roots != nullptr) {
        test_session_roots();
    }
    if (test_extra_roots != nullptr) {
        test_extra_roots();
    }
}

WEAK void port_wake_main_task(void) {
    ++test_wake_count;
}
WEAK void common_hal_mcu_disable_interrupts(void) {
    ++test_irq_depth;
}
WEAK void common_hal_mcu_enable_interrupts(void) {
    --test_irq_depth;
}

WEAK void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d (an exception nobody caught?)\n", int(reason));
    abort();
}

WEAK void nb_hal_stdout_tx_strn_cooked(const char *text, size_t len) {
    test_console().append(text, len);
}
