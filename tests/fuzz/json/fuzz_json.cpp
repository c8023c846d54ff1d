// Fuzz target: arbitrary bytes as a JSON document, read from memory (loads), from a stream
// (load) and from an object that only has a readinto method (load through its adapter). All
// must end in a value or in the errors bad text may raise; when loads gives a value, both loads
// give the same one, and writing it back must not fail for any reason but depth.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "py/objdict.h"
#include "py/objfun.h"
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

// An object whose readinto hands out the text in pieces of 1 to 64 bytes, varying with the
// position, so the adapter's refills fall everywhere in the document.
struct chunk_reader_t {
    nb_obj_base_t base;
    const uint8_t *data;
    size_t len;
    size_t pos;
};

static nb_obj_t chunk_readinto(nb_obj_t self, nb_obj_t buf) {
    chunk_reader_t *r = nb_obj_to_ptr<chunk_reader_t>(self);
    nb_buffer_info_t info;
    nb_get_buffer_raise(buf, &info, NB_BUFFER_WRITE);
    size_t n = 1 + (r->pos * 7 + r->len) % 64;
    n = std::min({n, info.len, r->len - r->pos});
    memcpy(info.buf, r->data + r->pos, n);
    r->pos += n;
    return nb_obj_new_small_int(nb_int_t(n));
}
static NB_DEFINE_CONST_FUN_OBJ_2(chunk_readinto_obj, chunk_readinto);

static const nb_rom_map_elem_t chunk_reader_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_readinto), NB_ROM_PTR(&chunk_readinto_obj)},
};
static NB_DEFINE_CONST_DICT(chunk_reader_locals, chunk_reader_locals_table);
static NB_DEFINE_TYPE(chunk_reader_type, 1, NB_QSTR_object, NB_TYPE_FLAG_NONE,
                      nb_slot_locals_dict(&chunk_reader_locals));

struct json_job_t {
    const uint8_t *data;
    size_t len;
    nb_obj_t text;
    nb_obj_t from_loads;
    nb_obj_t from_load;
    nb_obj_t from_readinto;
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

static void readinto_job(void *arg) {
    json_job_t *job = static_cast<json_job_t *>(arg);
    chunk_reader_t *r = nb_obj_malloc<chunk_reader_t>(&chunk_reader_type);
    r->data = job->data;
    r->len = job->len;
    nb_obj_t reader = test_keep(NB_OBJ_FROM_PTR(r));
    job->from_readinto = test_keep(nb_call_function_1(json_fun(NB_QSTR_load), reader));
}

static void dumps_job(void *arg) {
    json_job_t *job = static_cast<json_job_t *>(arg);
    job->dumped = test_keep(nb_call_function_1(json_fun(NB_QSTR_dumps), job->from_loads));
    nb_obj_t again = nb_call_function_1(json_fun(NB_QSTR_dumps), job->from_load);
    if (!nb_obj_str_equal(job->dumped, again)) {
        fuzz_fail("load and loads read different values", NB_OBJ_NULL);
    }
    again = nb_call_function_1(json_fun(NB_QSTR_dumps), job->from_readinto);
    if (!nb_obj_str_equal(job->dumped, again)) {
        fuzz_fail("load through readinto and loads read different values", NB_OBJ_NULL);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_begin();
    json_job_t job = {};
    job.data = data;
    job.len = size;
    job.text = test_keep(nb_obj_new_bytes(data, size));
    nb_obj_t exc = fuzz_run_caught(loads_job, &job);
    fuzz_expect_raised(exc, {&nb_type_ValueError, &nb_type_UnicodeError, &nb_type_MemoryError},
                       "loads raised an unexpected exception");
    nb_obj_t exc2 = fuzz_run_caught(load_job, &job);
    fuzz_expect_raised(exc2, {&nb_type_ValueError, &nb_type_UnicodeError, &nb_type_MemoryError},
                       "load raised an unexpected exception");
    nb_obj_t exc4 = fuzz_run_caught(readinto_job, &job);
    fuzz_expect_raised(exc4, {&nb_type_ValueError, &nb_type_UnicodeError, &nb_type_MemoryError},
                       "load through readinto raised an unexpected exception");
    // load stops after the first value, so it may succeed where loads found trailing text; a
    // document loads accepts, load reads the same way.
    if (exc == NB_OBJ_NULL) {
        if (exc2 != NB_OBJ_NULL || exc4 != NB_OBJ_NULL) {
            fuzz_fail("load failed on a document loads read", exc2 != NB_OBJ_NULL ? exc2 : exc4);
        }
        nb_obj_t exc3 = fuzz_run_caught(dumps_job, &job);
        // Nesting deeper than the machine stack allows ends the printer's recursion.
        fuzz_expect_raised(exc3, {&nb_type_RuntimeError, &nb_type_MemoryError},
                           "dumps of a loaded value failed");
    }
    fuzz_vm_end();
    return 0;
}
