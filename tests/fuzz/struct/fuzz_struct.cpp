// Fuzz target: an arbitrary format and buffer through calcsize, unpack_from and unpack. The
// readers must end in values or in the errors a bad format or a short buffer may raise; values
// read pack again with pack and pack_into at the same offset, and packing them is stable.
//
// Input: the format up to the first zero byte, then one byte of offset (signed), then the
// buffer.

#include <cstdint>
#include <cstring>
#include <vector>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "tests/support/fuzz_harness.h"
#include "tests/support/test_vm.h"

extern const nb_obj_module_t nb_module_struct;

static nb_obj_t struct_fun(qstr name) {
    return nb_obj_dict_get(NB_OBJ_FROM_PTR(nb_module_struct.globals), nb_obj_new_qstr(name));
}

struct struct_job_t {
    nb_obj_t fmt;
    nb_obj_t buf;
    int offset;
    nb_obj_t values;
};

static void read_job(void *arg) {
    struct_job_t *job = static_cast<struct_job_t *>(arg);
    nb_call_function_1(struct_fun(NB_QSTR_calcsize), job->fmt);
    nb_obj_t args[3] = {job->fmt, job->buf, nb_obj_new_small_int(job->offset)};
    job->values = test_keep(nb_call_function_n_kw(struct_fun(NB_QSTR_unpack_from), 3, 0, args));
}

// struct.pack(fmt, *values).
static nb_obj_t pack(nb_obj_t fmt, nb_obj_t values) {
    size_t n;
    nb_obj_t *items;
    nb_obj_tuple_get(values, &n, &items);
    std::vector<nb_obj_t> args = {fmt};
    args.insert(args.end(), items, items + n);
    return test_keep(nb_call_function_n_kw(struct_fun(NB_QSTR_pack), args.size(), 0, args.data()));
}

static void repack_job(void *arg) {
    struct_job_t *job = static_cast<struct_job_t *>(arg);
    nb_obj_t first = pack(job->fmt, job->values);
    nb_obj_t again = test_keep(nb_call_function_2(struct_fun(NB_QSTR_unpack), job->fmt, first));
    if (!nb_obj_str_equal(first, pack(job->fmt, again))) {
        fuzz_fail("packing what was unpacked is not stable", NB_OBJ_NULL);
    }
    // pack_into at the offset the values were read from writes the same record there.
    size_t len;
    const char *data = nb_obj_str_get_data(job->buf, &len);
    (void)data;
    nb_obj_t target = test_keep(nb_obj_new_bytearray_of_zeros(len));
    size_t n;
    nb_obj_t *items;
    nb_obj_tuple_get(job->values, &n, &items);
    std::vector<nb_obj_t> args = {job->fmt, target, nb_obj_new_small_int(job->offset)};
    args.insert(args.end(), items, items + n);
    nb_call_function_n_kw(struct_fun(NB_QSTR_pack_into), args.size(), 0, args.data());
    size_t start = job->offset < 0 ? len + job->offset : size_t(job->offset);
    size_t rec_len;
    const char *rec = nb_obj_str_get_data(first, &rec_len);
    const nb_obj_array_t *t = nb_obj_to_ptr<nb_obj_array_t>(target);
    if (memcmp(static_cast<const uint8_t *>(t->items) + start, rec, rec_len) != 0) {
        fuzz_fail("pack_into and pack wrote different records", NB_OBJ_NULL);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *zero = static_cast<const uint8_t *>(memchr(data, 0, size));
    if (zero == nullptr || size_t(zero - data) + 2 > size) {
        return 0;
    }
    size_t fmt_len = size_t(zero - data);
    fuzz_vm_begin();
    struct_job_t job = {};
    job.fmt = test_keep(nb_obj_new_bytes(data, fmt_len));
    job.offset = int8_t(zero[1]);
    job.buf = test_keep(nb_obj_new_bytes(zero + 2, size - fmt_len - 2));
    nb_obj_t exc = fuzz_run_caught(read_job, &job);
    fuzz_expect_raised(exc, {&nb_type_ValueError, &nb_type_RuntimeError, &nb_type_MemoryError},
                       "a reader raised an unexpected exception");
    if (exc == NB_OBJ_NULL) {
        nb_obj_t exc2 = fuzz_run_caught(repack_job, &job);
        fuzz_expect_raised(exc2, {&nb_type_MemoryError}, "packing values read failed");
    }
    fuzz_vm_end();
    return 0;
}
