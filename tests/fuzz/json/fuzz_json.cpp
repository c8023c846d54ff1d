// Fuzz target: arbitrary bytes as a JSON document, read from memory (loads) and from a stream
// (load). Both must end in a value or in the errors bad text may raise; when loads gives a
// value, load gives the same one, and writing it back must not fail for any reason but depth.

#include <cstdint>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "tests/support/fuzz_harness.h"
#include "tests/support/test_vm.h"

extern const nb_obj_module_t nb_module_json;

static nb_obj_t json_fun(qstr name) {
    return nb_obj_dict_get(NB_OBJ_FROM_PTR(nb_module_json.globals), nb_obj_new_qstr(name));
}

struct json_job_t {
    nb_obj_t text;
    nb_obj_t from_loads;
    nb_obj_t from_load;
    nb_obj_t dumped;
};

static void loads_job(void *arg) {
    json_job_t *job = static_cast<json_job_t *>(arg);
    job->from_loads = test_keep(nb_call_function_1(json_fun(NB_QSTR_loads), job->text));
}

static void load_job(void *arg) {
    json_job_t *job = static_cast<json_job_t *>(arg);
    nb_obj_t stream = test_keep(nb_obj_stringio_new(&nb_type_bytesio, job->text));
    job->from_load = test_keep(nb_call_function_1(json_fun(NB_QSTR_load), stream));
}

static void dumps_job(void *arg) {
    json_job_t *job = static_cast<json_job_t *>(arg);
    job->dumped = test_keep(nb_call_function_1(json_fun(NB_QSTR_dumps), job->from_loads));
    nb_obj_t again = nb_call_function_1(json_fun(NB_QSTR_dumps), job->from_load);
    if (!nb_obj_str_equal(job->dumped, again)) {
        fuzz_fail("load and loads read different values", NB_OBJ_NULL);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_begin();
    json_job_t job = {};
    job.text = test_keep(nb_obj_new_bytes(data, size));
    nb_obj_t exc = fuzz_run_caught(loads_job, &job);
    fuzz_expect_raised(exc, {&nb_type_ValueError, &nb_type_UnicodeError, &nb_type_MemoryError},
                       "loads raised an unexpected exception");
    nb_obj_t exc2 = fuzz_run_caught(load_job, &job);
    fuzz_expect_raised(exc2, {&nb_type_ValueError, &nb_type_UnicodeError, &nb_type_MemoryError},
                       "load raised an unexpected exception");
    // load stops after the first value, so it may succeed where loads found trailing text; a
    // document loads accepts, load reads the same way.
    if (exc == NB_OBJ_NULL) {
        if (exc2 != NB_OBJ_NULL) {
            fuzz_fail("load failed on a document loads read", exc2);
        }
        nb_obj_t exc3 = fuzz_run_caught(dumps_job, &job);
        // Nesting deeper than the machine stack allows ends the printer's recursion.
        fuzz_expect_raised(exc3, {&nb_type_RuntimeError, &nb_type_MemoryError},
                           "dumps of a loaded value failed");
    }
    fuzz_vm_end();
    return 0;
}
