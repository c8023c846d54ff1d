// The msgpack module's Python functions, the ExtType type and the module table.

#include "shared-bindings/msgpack/msgpack.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objproperty.h"
#include "py/runtime.h"

// ---- ExtType ----------------------------------------------------------------------------------

static nb_obj_t exttype_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const nb_obj_t *args) {
    (void)type;
    enum { ARG_code, ARG_data };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_code, NB_ARG_INT | NB_ARG_REQUIRED, {.u_int = 0}},
        {NB_QSTR_data, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all_kw_array(n_args, n_kw, args, 2, allowed, vals);
    nb_int_t code = nb_arg_validate_int_range(vals[ARG_code].u_int, 0, 127, NB_QSTR_code);
    return mod_msgpack_exttype_new(int32_t(code), vals[ARG_data].u_obj);
}

static mod_msgpack_extype_obj_t *exttype_self(nb_obj_t self) {
    return nb_obj_to_ptr<mod_msgpack_extype_obj_t>(self);
}

static nb_obj_t exttype_get_code(nb_obj_t self) {
    return nb_obj_new_int(exttype_self(self)->code);
}
static NB_DEFINE_CONST_FUN_OBJ_1(exttype_get_code_obj, exttype_get_code);

static nb_obj_t exttype_set_code(nb_obj_t self, nb_obj_t value) {
    nb_int_t code = nb_obj_get_int(value);
    if (code < 0 || code > 127) {
        nb_raise_AttributeError(NB_ERROR_TEXT("code outside range 0~127"));
    }
    exttype_self(self)->code = int32_t(code);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(exttype_set_code_obj, exttype_set_code);

static nb_obj_t exttype_get_data(nb_obj_t self) {
    return exttype_self(self)->data;
}
static NB_DEFINE_CONST_FUN_OBJ_1(exttype_get_data_obj, exttype_get_data);

static nb_obj_t exttype_set_data(nb_obj_t self, nb_obj_t value) {
    exttype_self(self)->data = value;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(exttype_set_data_obj, exttype_set_data);

static const nb_obj_property_t exttype_code = {{&nb_type_property},
                                               NB_ROM_PTR(&exttype_get_code_obj),
                                               NB_ROM_PTR(&exttype_set_code_obj),
                                               nb_const_none};
static const nb_obj_property_t exttype_data = {{&nb_type_property},
                                               NB_ROM_PTR(&exttype_get_data_obj),
                                               NB_ROM_PTR(&exttype_set_data_obj),
                                               nb_const_none};

static const nb_rom_map_elem_t exttype_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_code), NB_ROM_PTR(&exttype_code)},
    {NB_ROM_QSTR(NB_QSTR_data), NB_ROM_PTR(&exttype_data)},
};
static NB_DEFINE_CONST_DICT(exttype_locals_dict, exttype_locals_table);

NB_DEFINE_TYPE(mod_msgpack_exttype_type, 2, NB_QSTR_ExtType, NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
               nb_slot_make_new(exttype_make_new), nb_slot_locals_dict(&exttype_locals_dict));

// ---- pack and unpack --------------------------------------------------------------------------

// A callback argument: None gives null; otherwise a plain or bound function (a type or a
// closure is refused with msg).
static nb_obj_t function_arg(nb_obj_t o, nb_rom_error_text_t msg) {
    if (o == nb_const_none) {
        return NB_OBJ_NULL;
    }
    qstr name = nb_obj_get_type_qstr(o);
    if (name != NB_QSTR_function && name != NB_QSTR_bound_method) {
        nb_raise_ValueError(msg);
    }
    return o;
}

static nb_obj_t msgpack_pack(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_obj, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_stream, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_default, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    nb_obj_t handler =
        function_arg(vals[ARG_default].u_obj, NB_ERROR_TEXT("default is not a function"));
    nb_obj_t stream = vals[ARG_stream].u_obj;
    const nb_stream_p_t *proto = nb_get_stream_raise(stream, NB_STREAM_OP_WRITE);
    msgpack_stream_t s = {stream, proto->read, proto->write, 0};
    common_hal_msgpack_pack(vals[ARG_obj].u_obj, &s, handler);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

static nb_obj_t msgpack_unpack(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_stream, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_ext_hook, NB_ARG_OBJ | NB_ARG_KW_ONLY, {.u_obj = nb_const_none}},
        {NB_QSTR_use_list, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = true}},
    };
    nb_arg_val_t vals[3];
    nb_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    nb_obj_t hook =
        function_arg(vals[ARG_ext_hook].u_obj, NB_ERROR_TEXT("ext_hook is not a function"));
    nb_obj_t stream = vals[ARG_stream].u_obj;
    const nb_stream_p_t *proto = nb_get_stream_raise(stream, NB_STREAM_OP_READ);
    msgpack_stream_t s = {stream, proto->read, proto->write, 0};
    return common_hal_msgpack_unpack(&s, hook, vals[ARG_use_list].u_bool);
}
static NB_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

static const nb_rom_map_elem_t msgpack_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_msgpack)},
    {NB_ROM_QSTR(NB_QSTR_ExtType), NB_ROM_PTR(&mod_msgpack_exttype_type)},
    {NB_ROM_QSTR(NB_QSTR_pack), NB_ROM_PTR(&msgpack_pack_obj)},
    {NB_ROM_QSTR(NB_QSTR_unpack), NB_ROM_PTR(&msgpack_unpack_obj)},
};
static NB_DEFINE_CONST_DICT(msgpack_globals, msgpack_globals_table);

const nb_obj_module_t nb_module_msgpack = {{&nb_type_module},
                                           const_cast<nb_obj_dict_t *>(&msgpack_globals)};
NB_REGISTER_MODULE(NB_QSTR_msgpack, nb_module_msgpack);
