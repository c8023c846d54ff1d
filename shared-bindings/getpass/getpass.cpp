// The getpass module's Python function and table.

#include "shared-bindings/getpass/getpass.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

static nb_obj_t getpass_getpass(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_prompt, NB_ARG_OBJ, {.u_obj = nb_const_none}},
        {NB_QSTR_stream, NB_ARG_OBJ, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    const char *prompt = "Password: ";
    size_t prompt_len = 10;
    if (vals[ARG_prompt].u_obj != nb_const_none) {
        prompt = nb_obj_str_get_data(vals[ARG_prompt].u_obj, &prompt_len);
    }
    const nb_print_t *print = &nb_plat_print;
    nb_print_t stream_print;
    nb_obj_t stream = vals[ARG_stream].u_obj;
    if (stream != nb_const_none) {
        nb_get_stream_raise(stream, NB_STREAM_OP_WRITE);
        stream_print = {reinterpret_cast<void *>(stream), nb_stream_write_adaptor};
        print = &stream_print;
    }
    return shared_module_getpass_getpass(prompt, prompt_len, print);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const nb_rom_map_elem_t getpass_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_getpass)},
    {NB_ROM_QSTR(NB_QSTR_getpass), NB_ROM_PTR(&getpass_getpass_obj)},
};
static NB_DEFINE_CONST_DICT(getpass_globals, getpass_globals_table);

const nb_obj_module_t nb_module_getpass = {{&nb_type_module},
                                           const_cast<nb_obj_dict_t *>(&getpass_globals)};
NB_REGISTER_MODULE(NB_QSTR_getpass, nb_module_getpass);
