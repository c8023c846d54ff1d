// The usb_cdc module: `console` and `data` (the serial ports USB started with, or None), and the
// switches for the next start.

#include "shared-bindings/usb_cdc/usb_cdc.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Provides the usb_cdc module, whose enable and disable set the switches for the next start while
// usb_cdc_getattr looks up the running ports on each access. Nothing is cached here. Both switches
// are written together: a plain enable() means console on and data off, so it also turns off a
// data port asked for earlier.
static nb_obj_t usb_cdc_enable(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_console, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = true}},
        {NB_QSTR_data, NB_ARG_BOOL | NB_ARG_KW_ONLY, {.u_bool = false}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    common_hal_usb_cdc_enable(vals[ARG_console].u_bool, vals[ARG_data].u_bool);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

static nb_obj_t usb_cdc_disable(void) {
    common_hal_usb_cdc_enable(false, false);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

// `console` and `data` change when USB starts, so they are looked up when asked for.
static nb_obj_t usb_cdc_getattr(nb_obj_t name) {
    qstr attr = nb_obj_str_get_qstr(name);
    usb_cdc_serial_obj_t *serial = nullptr;
    if (attr == NB_QSTR_console) {
        serial = usb_cdc_serial_get_console();
    } else if (attr == NB_QSTR_data) {
        serial = usb_cdc_serial_get_data();
    } else {
        nb_raise_msg_varg(&nb_type_AttributeError,
                          NB_ERROR_TEXT("module '%q' has no attribute '%q'"),
                          unsigned(NB_QSTR_usb_cdc), unsigned(attr));
    }
    // A port that USB did not start with reads as None; only unknown names raise.
    if (serial == nullptr) {
        return nb_const_none;
    }
    // The record gets its Python type here, before the object can reach Python code; later lookups
    // write the same value again. The cast relies on the record beginning with its object header.
    reinterpret_cast<nb_obj_base_t *>(serial)->type = &usb_cdc_serial_type;
    return NB_OBJ_FROM_PTR(serial);
}
static NB_DEFINE_CONST_FUN_OBJ_1(usb_cdc_getattr_obj, usb_cdc_getattr);

// __getattr__ is asked only for names missing from this table, so an entry for console or data
// would hide the live lookup.
static const nb_rom_map_elem_t usb_cdc_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_usb_cdc)},
    {NB_ROM_QSTR(NB_QSTR___getattr__), NB_ROM_PTR(&usb_cdc_getattr_obj)},
    {NB_ROM_QSTR(NB_QSTR_Serial), NB_ROM_PTR(&usb_cdc_serial_type)},
    {NB_ROM_QSTR(NB_QSTR_enable), NB_ROM_PTR(&usb_cdc_enable_obj)},
    {NB_ROM_QSTR(NB_QSTR_disable), NB_ROM_PTR(&usb_cdc_disable_obj)},
};
static NB_DEFINE_CONST_DICT(usb_cdc_globals, usb_cdc_globals_table);

// A const object at namespace scope has internal linkage in C++; this declaration makes the module
// object visible to other files.
extern const nb_obj_module_t nb_module_usb_cdc;
const nb_obj_module_t nb_module_usb_cdc = {{&nb_type_module},
                                           const_cast<nb_obj_dict_t *>(&usb_cdc_globals)};
NB_REGISTER_MODULE(NB_QSTR_usb_cdc, nb_module_usb_cdc);
