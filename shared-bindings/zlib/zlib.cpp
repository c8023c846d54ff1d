// The zlib module's Python function and table.

#include "shared-bindings/zlib/zlib.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Unpacks the arguments of Python's decompress(), borrows the input's bytes through the buffer
// protocol and returns the object the decompressor builds. Leaving out wbits passes 0, which
// selects the zlib wrapper.
static nb_obj_t zlib_decompress(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_data, ARG_wbits };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_data, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_wbits, NB_ARG_INT, {.u_int = 0}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    nb_obj_t data = vals[ARG_data].u_obj;
    nb_buffer_info_t info;
    // Any object with a readable buffer will do, not just bytes. info.buf points into that
    // object's own storage, so data has to stay alive until the call below returns.
    nb_get_buffer_raise(data, &info, NB_BUFFER_READ);
    nb_obj_t result = common_hal_zlib_decompress(static_cast<const uint8_t *>(info.buf), info.len,
                                                 vals[ARG_wbits].u_int);
    return result;
}
// The minimum of 1 means data has to be positional, while wbits may also be a keyword.
static NB_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress);

static const nb_rom_map_elem_t zlib_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_zlib)},
    {NB_ROM_QSTR(NB_QSTR_decompress), NB_ROM_PTR(&zlib_decompress_obj)},
};
static NB_DEFINE_CONST_DICT(zlib_globals, zlib_globals_table);

const nb_obj_module_t nb_module_zlib = {{&nb_type_module},
                                        const_cast<nb_obj_dict_t *>(&zlib_globals)};
NB_REGISTER_MODULE(NB_QSTR_zlib, nb_module_zlib);
