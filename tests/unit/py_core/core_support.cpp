// The harness of the object core tests.

#include "core_support.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

#include "core_port.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Harness ----------------------------------------------------------------------------

static void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    // Asks for the attributes of the running thread, since its real stack may differ from the
    // default.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    // The address reported is the lowest one of the stack, so the top, where a downward-growing
    // stack begins, lies size bytes above it.
    return static_cast<char *>(addr) + size;
}

void CoreTest::SetUp() {
    heap_ = aligned_alloc(16, heap_bytes_);
    // Clearing must come before the stack and heap set-up, because the stack limit and other
    // settings live in this structure.
    memset(static_cast<void *>(&nb_state_ctx), 0, sizeof(nb_state_ctx));
    core_port_set_budget(port_budget_);
    char *top = static_cast<char *>(thread_stack_top());
    nb_stack_set_top(top);
    // A test thread's stack is at least 1 MiB here; keep the usual 1 KiB margin.
    nb_stack_set_limit(1024 * 1024 - 64 * 1024);
    gc_init(heap_, static_cast<char *>(heap_) + heap_bytes_);
    nb_state_core_init();
}

void CoreTest::TearDown() {
    // The heap is shut down before the port's count is checked, so that its extra areas are back,
    // and before free, as it still uses that memory.
    gc_deinit();
    EXPECT_EQ(core_port_in_use(), 0u) << "areas not handed back to the port";
    free(heap_);
    core_extra_roots = nullptr;
}

// Runs f under a catch frame and returns what it raised, or NB_OBJ_NULL if it finished.
nb_obj_t core_catch(const std::function<void()> &f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return nlr.ret_val;
}

static void string_sink(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

std::string core_repr(nb_obj_t o, nb_print_kind_t kind) {
    std::string out;
    // The sink appends through this pointer, so the string must outlive the printing.
    nb_print_t print = {&out, string_sink};
    nb_obj_print_helper(&print, o, kind);
    return out;
}

std::string core_traceback(nb_obj_t exc, int limit) {
    std::string out;
    nb_print_t print = {&out, string_sink};
    nb_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

std::string core_exc_text(nb_obj_t exc) {
    return core_repr(exc, PRINT_EXC);
}
