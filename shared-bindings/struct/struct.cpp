// The struct module's Python functions and table.

#include "shared-bindings/struct/struct.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

static nb_obj_t struct_calcsize(nb_obj_t fmt_in) {
    size_t len;
    const char *fmt = nb_obj_str_get_data(fmt_in, &len);
    return nb_obj_new_int_from_uint(common_hal_struct_calcsize(fmt, len));
}
static NB_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

static nb_obj_t struct_pack(size_t n_args, const nb_obj_t *args) {
    size_t len;
    const char *fmt = nb_obj_str_get_data(args[0], &len);
    size_t size = common_hal_struct_calcsize(fmt, len);
    vstr_t vstr;
    vstr_init_len(&vstr, size);
    common_hal_struct_pack(fmt, len, reinterpret_cast<uint8_t *>(vstr.buf), n_args - 1, args + 1);
    return nb_obj_new_bytes_from_vstr(&vstr);
}
static NB_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

// The start of a record of size bytes at offset in a buffer of len bytes: a negative offset
// counts from the end. RuntimeError with msg when the record does not fit.
static size_t record_start(nb_int_t offset, size_t len, size_t size, nb_rom_error_text_t msg) {
    if (offset < 0) {
        offset += nb_int_t(len);
        if (offset < 0) {
            nb_raise_RuntimeError(NB_ERROR_TEXT("Buffer too small"));
        }
    }
    if (size_t(offset) > len || size > len - size_t(offset)) {
        nb_raise_RuntimeError(msg);
    }
    return size_t(offset);
}

static nb_obj_t struct_pack_into(size_t n_args, const nb_obj_t *args) {
    size_t len;
    const char *fmt = nb_obj_str_get_data(args[0], &len);
    nb_buffer_info_t info;
    nb_get_buffer_raise(args[1], &info, NB_BUFFER_WRITE);
    nb_int_t offset = nb_obj_get_int(args[2]);
    size_t size = common_hal_struct_calcsize(fmt, len);
    size_t start = record_start(offset, info.len, size, NB_ERROR_TEXT("Buffer too small"));
    common_hal_struct_pack(fmt, len, static_cast<uint8_t *>(info.buf) + start, n_args - 3,
                           args + 3);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

static nb_obj_t struct_unpack(nb_obj_t fmt_in, nb_obj_t buffer) {
    size_t len;
    const char *fmt = nb_obj_str_get_data(fmt_in, &len);
    nb_buffer_info_t info;
    nb_get_buffer_raise(buffer, &info, NB_BUFFER_READ);
    size_t size = common_hal_struct_calcsize(fmt, len);
    if (size != info.len) {
        nb_raise_RuntimeError(NB_ERROR_TEXT("buffer size must match format"));
    }
    return common_hal_struct_unpack(fmt, len, static_cast<const uint8_t *>(info.buf));
}
static NB_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

static nb_obj_t struct_unpack_from(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_format, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_buffer, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_offset, NB_ARG_INT, {.u_int = 0}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    size_t len;
    const char *fmt = nb_obj_str_get_data(vals[ARG_format].u_obj, &len);
    nb_buffer_info_t info;
    nb_get_buffer_raise(vals[ARG_buffer].u_obj, &info, NB_BUFFER_READ);
    size_t size = common_hal_struct_calcsize(fmt, len);
    size_t start =
        record_start(vals[ARG_offset].u_int, info.len, size, NB_ERROR_TEXT("buffer too small"));
    return common_hal_struct_unpack(fmt, len, static_cast<const uint8_t *>(info.buf) + start);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

static const nb_rom_map_elem_t struct_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_struct)},
    {NB_ROM_QSTR(NB_QSTR_calcsize), NB_ROM_PTR(&struct_calcsize_obj)},
    {NB_ROM_QSTR(NB_QSTR_pack), NB_ROM_PTR(&struct_pack_obj)},
    {NB_ROM_QSTR(NB_QSTR_pack_into), NB_ROM_PTR(&struct_pack_into_obj)},
    {NB_ROM_QSTR(NB_QSTR_unpack), NB_ROM_PTR(&struct_unpack_obj)},
    {NB_ROM_QSTR(NB_QSTR_unpack_from), NB_ROM_PTR(&struct_unpack_from_obj)},
};
static NB_DEFINE_CONST_DICT(struct_globals, struct_globals_table);

const nb_obj_module_t nb_module_struct = {{&nb_type_module},
                                          const_cast<nb_obj_dict_t *>(&struct_globals)};
NB_REGISTER_MODULE(NB_QSTR_struct, nb_module_struct);
