// The interpreter session of test_vm.h.

#include "tests/support/test_vm.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "tests/support/test_port.h"

// Keeps one interpreter session in file-level state: the heap, the optional value stack and the
// list of kept objects. A non-null session_heap marks a session as open, so beginning another one
// ends it first. During a collection the port's root hook calls mark_kept, which hands the
// vector's storage to the collector, because host memory is not scanned by itself.
static void *session_heap = nullptr;
static void *session_pystack = nullptr;
static std::vector<nb_obj_t> kept;

static void mark_kept() {
    if (!kept.empty()) {
        gc_collect_root(reinterpret_cast<void **>(kept.data()), kept.size());
    }
}

// The top of the calling thread's stack (the stack grows down from it).
void *test_thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void test_vm_begin(const test_vm_config_t &config) {
    if (session_heap != nullptr) {
        test_vm_end();
    }
    test_port_reset();
    kept.clear();
    // Installed after test_port_reset, which sets this hook to null.
    test_session_roots = mark_kept;
    session_heap = aligned_alloc(16, config.heap_bytes);
    memset(static_cast<void *>(&nb_state_ctx), 0, sizeof(nb_state_ctx));
    nb_stack_set_top(test_thread_stack_top());
    nb_stack_set_limit(config.stack_limit);
    gc_init(session_heap, static_cast<char *>(session_heap) + config.heap_bytes);
    if (config.pystack_bytes != 0) {
        session_pystack = aligned_alloc(16, config.pystack_bytes);
        nb_pystack_init(session_pystack,
                        static_cast<char *>(session_pystack) + config.pystack_bytes);
    }
    config.init();
}

void test_vm_end() {
    // The test's hooks may capture what its body held: the finalisers must not reach them.
    test_background_hook = nullptr;
    test_extra_roots = nullptr;
    kept.clear();
    // Runs finalisers, so the heap and value stack must still be allocated here.
    gc_deinit();
    free(session_pystack);
    free(session_heap);
    // Cleared so that a following session without a value stack does not free this one again.
    session_pystack = nullptr;
    session_heap = nullptr;
}

nb_obj_t test_keep(nb_obj_t o) {
    kept.push_back(o);
    return o;
}
