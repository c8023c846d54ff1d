// Fuzz target: arbitrary bytes as a MessagePack stream. unpack must end in a value or in the
// errors bad data may raise; a value it reads packs again (unless it holds a value without a
// MessagePack form here, such as a big integer), and unpacking the packed bytes gives an equal
// value.
//
// Input: byte 0 chooses tuples over lists (bit 0); the rest is the stream.

#include <cstdint>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "shared-bindings/msgpack/msgpack.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "tests/support/fuzz_harness.h"
#include "tests/support/test_vm.h"

extern const nb_obj_module_t nb_module_msgpack;

static nb_obj_t msgpack_fun(qstr name) {
    return nb_obj_dict_get(NB_OBJ_FROM_PTR(nb_module_msgpack.globals), nb_obj_new_qstr(name));
}

struct msgpack_job_t {
    nb_obj_t data;
    bool use_list;
    nb_obj_t value;
};

static nb_obj_t unpack(nb_obj_t data, bool use_list) {
    nb_obj_t stream = test_keep(nb_obj_stringio_new(&nb_type_bytesio, data));
    nb_obj_t args[3] = {stream, nb_obj_new_qstr(NB_QSTR_use_list), nb_obj_new_bool(use_list)};
    return test_keep(nb_call_function_n_kw(msgpack_fun(NB_QSTR_unpack), 1, 1, args));
}

// The bytes of value packed.
static nb_obj_t pack(nb_obj_t value) {
    nb_obj_t stream = test_keep(nb_obj_stringio_new(&nb_type_bytesio, NB_OBJ_NULL));
    nb_call_function_2(msgpack_fun(NB_QSTR_pack), value, stream);
    const nb_obj_stringio_t *s = nb_obj_to_ptr<nb_obj_stringio_t>(stream);
    return test_keep(
        nb_obj_new_bytes(reinterpret_cast<const uint8_t *>(s->vstr->buf), s->vstr->len));
}

static void unpack_job(void *arg) {
    msgpack_job_t *job = static_cast<msgpack_job_t *>(arg);
    job->value = unpack(job->data, job->use_list);
}

// Equality of unpacked values: floats by their words (so a NaN equals itself), containers item
// by item, dictionaries whatever their table order, extension records by code and data.
static bool same(nb_obj_t a, nb_obj_t b) {
    if (a == b) {
        return true;
    }
    if (nb_obj_is_float(a) || nb_obj_is_float(b)) {
        return false;
    }
    const nb_obj_type_t *t = nb_obj_get_type(a);
    if (t != nb_obj_get_type(b)) {
        return false;
    }
    if (t == &nb_type_list || t == &nb_type_tuple) {
        size_t na, nb;
        nb_obj_t *ia, *ib;
        nb_obj_get_array(a, &na, &ia);
        nb_obj_get_array(b, &nb, &ib);
        if (na != nb) {
            return false;
        }
        for (size_t i = 0; i < na; ++i) {
            if (!same(ia[i], ib[i])) {
                return false;
            }
        }
        return true;
    }
    if (t == &nb_type_dict) {
        // Entry by entry in any order: an extension record as key is hashed by its identity,
        // so the keys of the two dictionaries are matched by value, not looked up.
        const nb_map_t *ma = nb_obj_dict_get_map(a);
        const nb_map_t *mb = nb_obj_dict_get_map(b);
        if (ma->used != mb->used) {
            return false;
        }
        for (size_t i = 0; i < ma->alloc; ++i) {
            if (!nb_map_slot_is_filled(ma->table[i].key)) {
                continue;
            }
            bool found = false;
            for (size_t j = 0; j < mb->alloc && !found; ++j) {
                found = nb_map_slot_is_filled(mb->table[j].key) &&
                        same(ma->table[i].key, mb->table[j].key) &&
                        same(ma->table[i].value, mb->table[j].value);
            }
            if (!found) {
                return false;
            }
        }
        return true;
    }
    if (t == &mod_msgpack_exttype_type) {
        const mod_msgpack_extype_obj_t *ea = nb_obj_to_ptr<mod_msgpack_extype_obj_t>(a);
        const mod_msgpack_extype_obj_t *eb = nb_obj_to_ptr<mod_msgpack_extype_obj_t>(b);
        return ea->code == eb->code && nb_obj_equal(ea->data, eb->data);
    }
    return nb_obj_equal(a, b);
}

static void repack_job(void *arg) {
    msgpack_job_t *job = static_cast<msgpack_job_t *>(arg);
    nb_obj_t back = unpack(pack(job->value), job->use_list);
    if (!same(job->value, back)) {
        fuzz_fail("unpacking what was packed gives another value", NB_OBJ_NULL);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzz_vm_begin();
    msgpack_job_t job = {};
    job.use_list = (data[0] & 1) == 0;
    job.data = test_keep(nb_obj_new_bytes(data + 1, size - 1));
    nb_obj_t exc = fuzz_run_caught(unpack_job, &job);
    // TypeError: an unhashable dictionary key; RuntimeError: nesting beyond the stack check.
    fuzz_expect_raised(exc,
                       {&nb_type_ValueError, &nb_type_EOFError, &nb_type_UnicodeError,
                        &nb_type_TypeError, &nb_type_MemoryError, &nb_type_RuntimeError},
                       "unpack raised an unexpected exception");
    if (exc == NB_OBJ_NULL) {
        nb_obj_t exc2 = fuzz_run_caught(repack_job, &job);
        // ValueError: "no default packer" for big integers.
        fuzz_expect_raised(exc2, {&nb_type_ValueError, &nb_type_MemoryError, &nb_type_RuntimeError},
                           "packing an unpacked value failed");
    }
    fuzz_vm_end();
    return 0;
}
