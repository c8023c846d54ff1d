// Fuzz target: arbitrary bytes as a .nbc file for the loader. Every input must end in a loaded
// module or in the errors a bad file may raise; the byte source is closed exactly once, never
// read again after it reported its end, and a loaded tree is whole.

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/persistentcode.h"
#include "py/port_hooks.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Port hooks: one heap area, no growth ---------------------------------------------------

void *port_malloc(size_t, bool) {
    return nullptr;
}
void port_free(void *) {}
size_t port_heap_get_largest_free_size(void) {
    return 0;
}
void background_callback_run_all(void) {}
void supervisor_gc_collect_roots(void) {}
void port_wake_main_task(void) {}
void common_hal_mcu_disable_interrupts(void) {}
void common_hal_mcu_enable_interrupts(void) {}
void nb_port_fatal(nb_fatal_reason_t reason) {
    fprintf(stderr, "fatal: safe mode %d\n", int(reason));
    abort();
}

// ---- What the parts above the core provide: named by the core's tables, never reached ---------

[[noreturn]] static void unreachable(const char *what) {
    fprintf(stderr, "fuzz_nbc: %s was reached\n", what);
    abort();
}

void nb_reader_new_file(nb_reader_t *, qstr) {
    unreachable("the file source");
}
nb_import_stat_t nb_vfs_import_stat(const char *) {
    unreachable("the file system");
}
static nb_obj_t no_open(size_t, const nb_obj_t *, nb_map_t *) {
    unreachable("open()");
}
extern const nb_obj_fun_builtin_var_t nb_builtin_open_obj = {
    {&nb_type_fun_builtin_var}, nb_fun_sig(1, NB_OBJ_FUN_ARGS_MAX, true), {.kw = no_open}};
struct nb_sys_stdio_obj_t {
    nb_obj_base_t base;
};
extern const nb_sys_stdio_obj_t nb_sys_stdin_obj = {{&nb_type_object}};
extern const nb_sys_stdio_obj_t nb_sys_stdout_obj = {{&nb_type_object}};
extern const nb_sys_stdio_obj_t nb_sys_stderr_obj = {{&nb_type_object}};
void nb_hal_stdout_tx_strn_cooked(const char *, size_t) {}
int readline(vstr_t *, const char *) {
    return 4;
}

// ---- Harness ----------------------------------------------------------------------------------

constexpr size_t FUZZ_HEAP_BYTES = 64 * 1024;
alignas(16) static uint8_t fuzz_heap[FUZZ_HEAP_BYTES];

struct fuzz_source_t {
    const uint8_t *data;
    size_t len;
    size_t pos;
    int reads_past_end;
    int closes;
};
static nb_uint_t fuzz_readbyte(void *p) {
    fuzz_source_t *s = static_cast<fuzz_source_t *>(p);
    if (s->pos < s->len) {
        return s->data[s->pos++];
    }
    s->reads_past_end++;
    return NB_READER_EOF;
}
static void fuzz_close(void *p) {
    static_cast<fuzz_source_t *>(p)->closes++;
}

[[noreturn]] static void fuzz_fail(const char *what, nb_obj_t exc) {
    fprintf(stderr, "fuzz_nbc: %s", what);
    if (exc != NB_OBJ_NULL) {
        fprintf(stderr, " (%s)", qstr_str(nb_obj_get_type_qstr(exc)));
    }
    fprintf(stderr, "\n");
    abort();
}

static bool exc_is(nb_obj_t exc, const nb_obj_type_t *type) {
    return nb_obj_get_type(exc) == type;
}

static void check_raw_code(const nb_raw_code_t *rc) {
    if (rc == nullptr || rc->kind != NB_CODE_BYTECODE || rc->proto_fun_indicator != 0 ||
        rc->fun_data == nullptr || rc->fun_data_len == 0) {
        fuzz_fail("loaded code unit is not whole", NB_OBJ_NULL);
    }
    // The child count is not kept by the firmware: a child table ends where its block does.
    if (rc->children != nullptr) {
        size_t n = gc_nbytes(rc->children) / sizeof(nb_raw_code_t *);
        for (size_t i = 0; i < n && rc->children[i] != nullptr; ++i) {
            check_raw_code(rc->children[i]);
        }
    }
}

struct load_job_t {
    fuzz_source_t *src;
    nb_compiled_module_t *cm;
};

static void load_job(load_job_t *job) {
    nb_reader_t reader = {job->src, fuzz_readbyte, fuzz_close};
    job->cm->context = m_new<nb_module_context_t>(1);
    nb_raw_code_load(&reader, job->cm);
}

// Runs fn(job) under a catch frame; the raised object, or null. The frame that registers the
// catch frame holds nothing else across the landing.
[[gnu::noinline]] static nb_obj_t run_caught(void (*fn)(load_job_t *), load_job_t *job) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        fn(job);
        nlr_pop();
        return NB_OBJ_NULL;
    }
    return *static_cast<volatile nb_obj_t *>(&nlr.ret_val);
}

static void *stack_top() {
    pthread_attr_t attr;
    void *addr;
    size_t size;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memset(&nb_state_ctx, 0, sizeof(nb_state_ctx));
    nb_stack_set_top(stack_top());
    nb_stack_set_limit(256 * 1024);
    gc_init(fuzz_heap, fuzz_heap + FUZZ_HEAP_BYTES);
    nb_state_core_init();

    fuzz_source_t src = {data, size, 0, 0, 0};
    nb_compiled_module_t cm = {nullptr, nullptr};
    load_job_t job = {&src, &cm};
    nb_obj_t exc = run_caught(load_job, &job);
    // ValueError: bad format or number text; RuntimeError: a name too long, nesting too deep.
    if (exc != NB_OBJ_NULL && !exc_is(exc, &nb_type_ValueError) &&
        !exc_is(exc, &nb_type_MemoryError) && !exc_is(exc, &nb_type_RuntimeError)) {
        fuzz_fail("load raised an unexpected exception", exc);
    }
    if (exc == NB_OBJ_NULL) {
        check_raw_code(cm.rc);
    }
    if (src.closes != 1) {
        fuzz_fail("byte source not closed exactly once", NB_OBJ_NULL);
    }
    if (src.reads_past_end > 1) {
        fuzz_fail("byte source read again after its end", NB_OBJ_NULL);
    }

    gc_deinit();
    return 0;
}
