// Fuzz target: arbitrary bytes as a .nbc file for the loader. Every input must end in a loaded
// module or in the errors a bad file may raise; the byte source is closed exactly once, never
// read again after it reported its end, and a loaded tree is whole. A module that loads is then
// run: whatever it raises, it must not crash (the sanitizers watch), and a run that goes on too
// long is interrupted.

#include <cstdint>

#include "py/builtin.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/objmodule.h"
#include "py/objexcept.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "tests/support/fuzz_harness.h"
#include "tests/support/test_port.h"
#include "tests/support/test_system.h"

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

static void load_job(void *arg) {
    load_job_t *job = static_cast<load_job_t *>(arg);
    nb_reader_t reader = fuzz_reader(job->src);
    // A module record, as import makes it: running the code needs its globals.
    nb_obj_t module = nb_obj_new_module(qstr_from_str("fuzzed"));
    job->cm->context =
        reinterpret_cast<nb_module_context_t *>(nb_obj_to_ptr<nb_obj_module_t>(module));
    nb_raw_code_load(&reader, job->cm);
}

// Checks for a pending exception between jumps after which the run is interrupted, again and
// again, so that a loop ends even where it catches the interrupt once.
static constexpr unsigned RUN_POLLS = 20000;
static unsigned run_polls;

static void run_job(void *arg) {
    nb_compiled_module_t *cm = static_cast<nb_compiled_module_t *>(arg);
    nb_obj_t fun = nb_make_function_from_proto_fun(cm->rc, cm->context, nullptr);
    nb_obj_dict_t *globals = cm->context->module.globals;
    nb_call_with_dicts(fun, globals, globals);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_begin();

    fuzz_source_t src = fuzz_source(data, size);
    nb_compiled_module_t cm = {nullptr, nullptr};
    load_job_t job = {&src, &cm};
    nb_obj_t exc = fuzz_run_caught(load_job, &job);
    // ValueError: bad format or number text; RuntimeError: a name too long, nesting too deep.
    fuzz_expect_raised(exc, {&nb_type_ValueError, &nb_type_MemoryError, &nb_type_RuntimeError},
                       "load raised an unexpected exception");
    if (exc == NB_OBJ_NULL) {
        check_raw_code(cm.rc);
        // The program may raise anything and may ask for the file system, input or output:
        // the stand-ins answer (no file, end of input).
        test_system_trap = nullptr;
        run_polls = 0;
        test_background_hook = [] {
            if (++run_polls > RUN_POLLS) {
                nb_sched_keyboard_interrupt();
            }
        };
        (void)fuzz_run_caught(run_job, &cm);
        test_background_hook = nullptr;
    }
    if (src.closes != 1) {
        fuzz_fail("byte source not closed exactly once", NB_OBJ_NULL);
    }
    if (src.reads_past_end > 1) {
        fuzz_fail("byte source read again after its end", NB_OBJ_NULL);
    }

    fuzz_vm_end();
    return 0;
}
