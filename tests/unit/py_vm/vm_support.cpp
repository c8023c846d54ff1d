// The harness and the port hooks of the runtime and bytecode-loop tests.

#include "vm_support.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/port_hooks.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// Gives each interpreter test its own collected heap, value stack and zeroed state, and answers
// the runtime's port calls with counters and buffers in plain globals. SetUp builds the state and
// resets those globals; the test body then runs code through vm_catch or vm_raises and reads the
// results as text. TearDown must follow, because the two memory blocks belong to the fixture.
// Objects a test holds across a collection need vm_root.
std::function<void()> vm_background_hook;
int vm_background_runs = 0;
int vm_wake_count = 0;
static std::vector<nb_obj_t> test_roots;
static std::string console_text;

std::string vm_console() {
    return console_text;
}

// Returns its argument so that a creation call can be wrapped in place. The root stays registered
// until the next SetUp or TearDown.
nb_obj_t vm_root(nb_obj_t o) {
    test_roots.push_back(o);
    return o;
}

// ---- Port and supervisor hooks ------------------------------------------------------------------

void *port_malloc(size_t, bool) {
    return nullptr;
}
void port_free(void *) {}
size_t port_heap_get_largest_free_size(void) {
    return 0;
}

void background_callback_run_all(void) {
    ++vm_background_runs;
    if (vm_background_hook) {
        vm_background_hook();
    }
}

// The vector's storage lies outside the collected heap, so its words are handed over as roots
// here. Its address is read afresh each time, since push_back may move it.
void supervisor_gc_collect_roots(void) {
    if (!test_roots.empty()) {
        gc_collect_root(reinterpret_cast<void **>(test_roots.data()), test_roots.size());
    }
}

void port_wake_main_task(void) {
    ++vm_wake_count;
}
void common_hal_mcu_disable_interrupts(void) {}
void common_hal_mcu_enable_interrupts(void) {}

void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d (an exception nobody caught?)\n", int(reason));
    abort();
}

int nb_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    console_text.append(str, len);
    return int(len);
}

// ---- Harness ------------------------------------------------------------------------------------

static void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

void VmTest::SetUp() {
    heap_ = aligned_alloc(16, heap_bytes_);
    pystack_ = aligned_alloc(16, pystack_bytes_);
    // Clearing comes before the calls below so that nothing they store in the state is wiped.
    memset(static_cast<void *>(&nb_state_ctx), 0, sizeof(nb_state_ctx));
    nb_stack_set_top(thread_stack_top());
    // 1 MiB less a 64 KiB margin, 983040 bytes.
    nb_stack_set_limit(1024 * 1024 - 64 * 1024);
    gc_init(heap_, static_cast<char *>(heap_) + heap_bytes_);
    nb_pystack_init(pystack_, static_cast<char *>(pystack_) + pystack_bytes_);
    test_roots.clear();
    vm_background_hook = nullptr;
    vm_background_runs = 0;
    vm_wake_count = 0;
    vm_big_calls = 0;
    vm_import_calls.clear();
    vm_import_result = nullptr;
    console_text.clear();
    nb_init();
}

void VmTest::TearDown() {
    vm_background_hook = nullptr;
    test_roots.clear();
    // The heap block must still be allocated while the collector shuts down, so both frees come
    // last.
    gc_deinit();
    free(pystack_);
    free(heap_);
}

// A raise inside f resumes at nlr_push with a non-zero result and skips nlr_pop; only the normal
// path has to unlink the buffer. NB_OBJ_NULL therefore means that f finished.
nb_obj_t vm_catch(const std::function<void()> &f) {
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

std::string vm_repr(nb_obj_t o, nb_print_kind_t kind) {
    std::string out;
    nb_print_t print = {&out, string_sink};
    nb_obj_print_helper(&print, o, kind);
    return out;
}

std::string vm_exc_text(nb_obj_t exc) {
    return vm_repr(exc, PRINT_EXC);
}

std::string vm_traceback(nb_obj_t exc) {
    std::string out;
    nb_print_t print = {&out, string_sink};
    nb_obj_print_exception(&print, exc);
    return out;
}

std::string vm_raises(const std::function<void()> &f) {
    nb_obj_t exc = vm_catch(f);
    if (exc == NB_OBJ_NULL) {
        // A fixed text instead of an empty string makes a missing exception readable in a failed
        // comparison.
        return "(nothing raised)";
    }
    return vm_exc_text(exc);
}

qstr vm_qstr(const char *name) {
    return qstr_from_str(name);
}
nb_obj_t vm_q(const char *name) {
    return nb_obj_new_qstr(vm_qstr(name));
}
nb_obj_t vm_str(const char *text) {
    return vm_q(text);
}
