// The aesio module's AES type, its argument checks and the module table. Every check is done
// before the key, the chaining value or the destination changes.

#include "shared-bindings/aesio/aes.h"

#include <cstddef>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// The key bytes of key_obj; ValueError unless it is a buffer of 16, 24 or 32 bytes.
static nb_buffer_info_t aes_key_arg(nb_obj_t key_obj) {
    // The length test runs only when the buffer request succeeded, because key.len means nothing
    // otherwise. An object without a buffer and a 20-byte key therefore end in the same
    // ValueError.
    nb_buffer_info_t key;
    if (!nb_get_buffer(key_obj, &key, NB_BUFFER_READ) ||
        (key.len != 16 && key.len != 24 && key.len != 32)) {
        nb_raise_ValueError(NB_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    // Only a pointer and a length go back, so the key object must stay alive until
    // common_hal_aesio_aes_rekey has expanded the bytes.
    return key;
}

// The 16 IV bytes, or null for None. Anything else without a buffer is a TypeError: it must
// not quietly become an all-zero IV.
static const uint8_t *aes_iv_arg(nb_obj_t iv_obj) {
    // None becomes null, which common_hal_aesio_aes_rekey turns into sixteen zero bytes.
    if (iv_obj == nb_const_none) {
        return nullptr;
    }
    nb_buffer_info_t iv;
    nb_get_buffer_raise(iv_obj, &iv, NB_BUFFER_READ);
    // The length is checked whatever the mode is, so a 12-byte IV is refused even for an ECB
    // object.
    nb_arg_validate_length(iv.len, 16, NB_QSTR_IV);
    return static_cast<const uint8_t *>(iv.buf);
}

// Compares the full-width integer before narrowing it. AES_MODE is one byte wide, so casting first
// would turn 257 into 1 and accept it as ECB. The constructor and the mode setter both come
// through here, which lets common_hal_aesio_aes_set_mode rely on a valid value.
static AES_MODE aes_mode_arg(nb_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        nb_raise_NotImplementedError(NB_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return AES_MODE(mode);
}

// Runs all argument checks before allocating, so a bad key, mode, IV or counter raises without
// leaving a half-built object behind.
static nb_obj_t aes_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                             const nb_obj_t *args) {
    (void)type;
    // These names index vals, so their order must stay that of the allowed table below, and the 5
    // used for vals and the parser must follow both.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_key, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_mode, NB_ARG_INT, {.u_int = AES_MODE_ECB}},
        {NB_QSTR_IV, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_counter, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_segment_size, NB_ARG_INT, {.u_int = 8}},
    };
    nb_arg_val_t vals[5];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    nb_buffer_info_t key = aes_key_arg(vals[ARG_key].u_obj);
    AES_MODE mode = aes_mode_arg(vals[ARG_mode].u_int);
    const uint8_t *iv = aes_iv_arg(vals[ARG_IV].u_obj);
    // A counter would have to start the CTR keystream; ignoring it would make every message
    // share one keystream, so it is refused.
    if (vals[ARG_counter].u_obj != nb_const_none) {
        nb_raise_NotImplementedError_varg(NB_ERROR_TEXT("%q not supported"),
                                          unsigned(NB_QSTR_counter));
    }
    aesio_aes_obj_t *self = nb_obj_malloc<aesio_aes_obj_t>(&aesio_aes_type);
    self->counter = nb_const_none;
    // The key schedules are expanded directly inside the new object, because they hold pointers
    // into themselves and could not be built elsewhere and copied in.
    common_hal_aesio_aes_rekey(self, static_cast<const uint8_t *>(key.buf), key.len, iv);
    common_hal_aesio_aes_set_mode(self, mode);
    return NB_OBJ_FROM_PTR(self);
}

// Replaces key and IV together and leaves the mode as it was. Leaving out the IV does not keep the
// current chaining value: it resets it to zeros.
static nb_obj_t aes_rekey(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_key, ARG_IV };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_key, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_IV, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[2];
    // args[0] is the object itself, so the parser gets the list from the second entry on, with the
    // count reduced to match.
    nb_arg_parse_all(n_args - 1, args + 1, kw_args, 2, allowed, vals);
    aesio_aes_obj_t *self = nb_obj_to_ptr<aesio_aes_obj_t>(args[0]);
    nb_buffer_info_t key = aes_key_arg(vals[ARG_key].u_obj);
    const uint8_t *iv = aes_iv_arg(vals[ARG_IV].u_obj);
    common_hal_aesio_aes_rekey(self, static_cast<const uint8_t *>(key.buf), key.len, iv);
    return nb_const_none;
}
// The 1 is the minimum number of positional arguments and guarantees that args[0] exists; the key
// may still come by keyword.
static NB_DEFINE_CONST_FUN_OBJ_KW(aes_rekey_obj, 1, aes_rekey);

// Checks the buffers and the length rules of the mode; returns the length.
static size_t aes_buffers(const aesio_aes_obj_t *self, nb_obj_t src_obj, nb_obj_t dest_obj,
                          nb_buffer_info_t *src, nb_buffer_info_t *dest) {
    nb_get_buffer_raise(src_obj, src, NB_BUFFER_READ);
    nb_get_buffer_raise(dest_obj, dest, NB_BUFFER_WRITE);
    // This holds in all modes, since a single length is passed on for both buffers.
    if (src->len != dest->len) {
        nb_raise_ValueError(
            NB_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // One call handles exactly one block: 32 bytes are refused although they are two whole blocks,
    // and so are 0 bytes.
    if (self->mode == AES_MODE_ECB && src->len != 16) {
        nb_raise_ValueError(NB_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    // 48 bytes pass, 20 do not, and an empty buffer passes because 0 % 16 is 0. CTR has no rule
    // here and takes a length such as 5.
    if (self->mode == AES_MODE_CBC && src->len % 16 != 0) {
        nb_raise_ValueError(NB_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    return src->len;
}

// The result goes only into dest, which may be the same buffer as src. In CBC and CTR the call
// also advances the object's chaining value or counter, so the order of calls matters.
static nb_obj_t aes_encrypt_into(nb_obj_t self_in, nb_obj_t src_obj, nb_obj_t dest_obj) {
    aesio_aes_obj_t *self = nb_obj_to_ptr<aesio_aes_obj_t>(self_in);
    nb_buffer_info_t src, dest;
    size_t len = aes_buffers(self, src_obj, dest_obj, &src, &dest);
    common_hal_aesio_aes_encrypt(self, static_cast<const uint8_t *>(src.buf),
                                 static_cast<uint8_t *>(dest.buf), len);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

// Follows the same length rules as encryption. Both directions share the one Iv in the context, so
// an object that has just encrypted in CBC or CTR must be rekeyed with the starting IV before it
// can decrypt its own output.
static nb_obj_t aes_decrypt_into(nb_obj_t self_in, nb_obj_t src_obj, nb_obj_t dest_obj) {
    aesio_aes_obj_t *self = nb_obj_to_ptr<aesio_aes_obj_t>(self_in);
    nb_buffer_info_t src, dest;
    size_t len = aes_buffers(self, src_obj, dest_obj, &src, &dest);
    common_hal_aesio_aes_decrypt(self, static_cast<const uint8_t *>(src.buf),
                                 static_cast<uint8_t *>(dest.buf), len);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

static nb_obj_t aes_get_mode(nb_obj_t self_in) {
    return nb_obj_new_small_int(nb_obj_to_ptr<aesio_aes_obj_t>(self_in)->mode);
}
static NB_DEFINE_CONST_FUN_OBJ_1(aes_get_mode_obj, aes_get_mode);

// Passes on only the mode. A new message that needs a fresh IV has to go through rekey.
static nb_obj_t aes_set_mode(nb_obj_t self_in, nb_obj_t mode) {
    common_hal_aesio_aes_set_mode(nb_obj_to_ptr<aesio_aes_obj_t>(self_in),
                                  aes_mode_arg(nb_obj_get_int(mode)));
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(aes_set_mode_obj, aes_set_mode);

// The entries are getter, setter and deleter; None in the last place means the attribute cannot be
// deleted.
static const nb_obj_property_t aes_mode_obj = {{&nb_type_property},
                                               NB_ROM_PTR(&aes_get_mode_obj),
                                               NB_ROM_PTR(&aes_set_mode_obj),
                                               nb_const_none};

static const nb_rom_map_elem_t aes_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_rekey), NB_ROM_PTR(&aes_rekey_obj)},
    {NB_ROM_QSTR(NB_QSTR_encrypt_into), NB_ROM_PTR(&aes_encrypt_into_obj)},
    {NB_ROM_QSTR(NB_QSTR_decrypt_into), NB_ROM_PTR(&aes_decrypt_into_obj)},
    {NB_ROM_QSTR(NB_QSTR_mode), NB_ROM_PTR(&aes_mode_obj)},
};
static NB_DEFINE_CONST_DICT(aes_locals, aes_locals_table);

// The 2 counts the slots given here and must agree with nb_obj_type_def_t<2> in the header, so
// adding a slot means changing both.
NB_DEFINE_TYPE(aesio_aes_type, 2, NB_QSTR_AES, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(aes_make_new), nb_slot_locals_dict(&aes_locals));

// key_size: a read-only tuple laid out as a tuple record.
static const struct {
    nb_obj_base_t base;
    // Must equal the number of items, since tuple code takes the length from here.
    size_t len;
    nb_obj_t items[3];
} aesio_key_size_obj = {
    {&nb_type_tuple},
    3,
    {nb_obj_new_small_int(16), nb_obj_new_small_int(24), nb_obj_new_small_int(32)}};
// The record has a fixed array of three items but is read as nb_obj_tuple_t through its base type,
// so the items must start at the same offset.
static_assert(offsetof(decltype(aesio_key_size_obj), items) == offsetof(nb_obj_tuple_t, items));

// The mode constants come from the same enumerators that aes_mode_arg compares against, so scripts
// and checks cannot drift apart.
static const nb_rom_map_elem_t aesio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_aesio)},
    {NB_ROM_QSTR(NB_QSTR_AES), NB_ROM_PTR(&aesio_aes_type)},
    {NB_ROM_QSTR(NB_QSTR_MODE_ECB), nb_obj_new_small_int(AES_MODE_ECB)},
    {NB_ROM_QSTR(NB_QSTR_MODE_CBC), nb_obj_new_small_int(AES_MODE_CBC)},
    {NB_ROM_QSTR(NB_QSTR_MODE_CTR), nb_obj_new_small_int(AES_MODE_CTR)},
    {NB_ROM_QSTR(NB_QSTR_block_size), nb_obj_new_small_int(16)},
    {NB_ROM_QSTR(NB_QSTR_key_size), NB_ROM_PTR(&aesio_key_size_obj)},
};
static NB_DEFINE_CONST_DICT(aesio_globals, aesio_globals_table);

// The cast only fits the module record's non-const pointer; the dictionary itself is constant and
// must not be written through it.
const nb_obj_module_t nb_module_aesio = {{&nb_type_module},
                                         const_cast<nb_obj_dict_t *>(&aesio_globals)};
NB_REGISTER_MODULE(NB_QSTR_aesio, nb_module_aesio);
