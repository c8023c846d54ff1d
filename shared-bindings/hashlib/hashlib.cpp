// The hashlib module's Python functions, the Hash type and the table.

#include "shared-bindings/hashlib/hashlib.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Exposes incremental hashing to Python. hashlib_new maps a name to a PSA algorithm, creates a
// Hash object and may feed it first data; the update method feeds more, and digest and digest_size
// report on it. The wrappers check and convert arguments and box results, while the common_hal
// functions do the hashing. The running operation inside the Hash object is the state the calls
// share, so the order of updates matters, and digest can be called between them without ending the
// hash.
static nb_obj_t hashlib_hash_update(nb_obj_t self_in, nb_obj_t data) {
    nb_buffer_info_t info;
    nb_get_buffer_raise(data, &info, NB_BUFFER_READ);
    common_hal_hashlib_hash_update(nb_obj_to_ptr<hashlib_hash_obj_t>(self_in),
                                   static_cast<const uint8_t *>(info.buf), info.len);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

static nb_obj_t hashlib_hash_digest(nb_obj_t self_in) {
    hashlib_hash_obj_t *self = nb_obj_to_ptr<hashlib_hash_obj_t>(self_in);
    // Sized for the largest hash PSA offers, so both digest sizes, 20 and 32 bytes, fit; just the
    // first size bytes go into the result.
    uint8_t out[PSA_HASH_MAX_SIZE];
    size_t size = common_hal_hashlib_hash_get_digest_size(self);
    common_hal_hashlib_hash_digest(self, out, size);
    return nb_obj_new_bytes(out, size);
}
static NB_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

static nb_obj_t hashlib_hash_get_digest_size(nb_obj_t self_in) {
    return nb_obj_new_small_int(nb_int_t(
        common_hal_hashlib_hash_get_digest_size(nb_obj_to_ptr<hashlib_hash_obj_t>(self_in))));
}
static NB_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_get_digest_size_obj, hashlib_hash_get_digest_size);

static const nb_obj_property_t hashlib_hash_digest_size_obj = {
    {&nb_type_property},
    NB_ROM_PTR(&hashlib_hash_get_digest_size_obj),
    nb_const_none,
    nb_const_none};

static const nb_rom_map_elem_t hashlib_hash_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_update), NB_ROM_PTR(&hashlib_hash_update_obj)},
    {NB_ROM_QSTR(NB_QSTR_digest), NB_ROM_PTR(&hashlib_hash_digest_obj)},
    {NB_ROM_QSTR(NB_QSTR_digest_size), NB_ROM_PTR(&hashlib_hash_digest_size_obj)},
};
static NB_DEFINE_CONST_DICT(hashlib_hash_locals, hashlib_hash_locals_table);

NB_DEFINE_TYPE(hashlib_hash_type, 1, NB_QSTR_Hash, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_locals_dict(&hashlib_hash_locals));

static nb_obj_t hashlib_new(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_name, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_data, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    nb_obj_t name = vals[ARG_name].u_obj;
    psa_algorithm_t alg;
    // The nb_obj_is_str test lets a name that is no string, such as 5, fall through to the same
    // ValueError as an unknown algorithm.
    if (nb_obj_is_str(name) && nb_obj_str_equal(name, nb_obj_new_qstr(NB_QSTR_sha1))) {
        alg = PSA_ALG_SHA_1;
    } else if (nb_obj_is_str(name) && nb_obj_str_equal(name, nb_obj_new_qstr(NB_QSTR_sha256))) {
        alg = PSA_ALG_SHA_256;
    } else {
        nb_raise_ValueError(NB_ERROR_TEXT("Unsupported hash algorithm"));
    }
    hashlib_hash_obj_t *self = nb_obj_malloc<hashlib_hash_obj_t>(&hashlib_hash_type);
    common_hal_hashlib_hash_construct(self, alg);
    nb_obj_t self_obj = NB_OBJ_FROM_PTR(self);
    // None stands for no data; anything else takes the same path as update, so an object without a
    // readable buffer raises here and the new hash is not returned.
    if (vals[ARG_data].u_obj != nb_const_none) {
        hashlib_hash_update(self_obj, vals[ARG_data].u_obj);
    }
    return self_obj;
}
// The minimum of 0 positional arguments lets name come by keyword; its required flag makes the
// parser reject a call without it.
static NB_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 0, hashlib_new);

static const nb_rom_map_elem_t hashlib_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_hashlib)},
    {NB_ROM_QSTR(NB_QSTR_new), NB_ROM_PTR(&hashlib_new_obj)},
};
static NB_DEFINE_CONST_DICT(hashlib_globals, hashlib_globals_table);

const nb_obj_module_t nb_module_hashlib = {{&nb_type_module},
                                           const_cast<nb_obj_dict_t *>(&hashlib_globals)};
NB_REGISTER_MODULE(NB_QSTR_hashlib, nb_module_hashlib);
