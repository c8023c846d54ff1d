// The warnings module's Python functions and table.

#include "shared-bindings/warnings/warnings.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Checks the arguments of Python's warn() and simplefilter() before passing them to the common_hal
// functions that do the work. warn() needs a str message and a category class derived from
// Warning, with Warning itself as the default. simplefilter() turns an action name into the enum
// value that governs later warn() calls.
static nb_obj_t warnings_warn(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    static const nb_arg_t allowed[] = {
        {NB_QSTR_message, NB_ARG_OBJ | NB_ARG_REQUIRED, {.u_obj = NB_OBJ_NULL}},
        {NB_QSTR_category, NB_ARG_OBJ, {.u_rom_obj = &nb_type_Warning}},
    };
    nb_arg_val_t vals[2];
    nb_arg_parse_all(n_args, args, kw_args, 2, allowed, vals);
    nb_obj_t message = vals[ARG_message].u_obj;
    nb_obj_t category = vals[ARG_category].u_obj;
    if (!nb_obj_is_str(message)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_message), unsigned(NB_QSTR_str),
                                unsigned(nb_obj_get_type_qstr(message)));
    }
    // The order matters: only once category is known to be a type may it go to the subclass test.
    // An instance such as Warning("x") therefore fails here.
    if (!nb_obj_is_type(category) ||
        !nb_obj_is_subclass_fast(category, NB_OBJ_FROM_PTR(&nb_type_Warning))) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be a subclass of %q"),
                                unsigned(NB_QSTR_category), unsigned(NB_QSTR_Warning));
    }
    common_hal_warnings_warn(message, category);
    return nb_const_none;
}
// A minimum of 0 positional arguments lets message be given by keyword; its REQUIRED flag still
// catches a call without it.
static NB_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

static nb_obj_t warnings_simplefilter(nb_obj_t action_in) {
    const char *action = nb_obj_str_get_str(action_in);
    nb_warnings_action_t a;
    // The match is exact and case-sensitive, so "Error" falls through to the ValueError.
    if (strcmp(action, "error") == 0) {
        a = WARNINGS_ERROR;
    } else if (strcmp(action, "ignore") == 0) {
        a = WARNINGS_IGNORE;
    } else if (strcmp(action, "always") == 0) {
        a = WARNINGS_ALWAYS;
    } else {
        // nlr_raise doesn't return, so a is set on every path that reaches the call below, and an
        // unknown name leaves the current action in place.
        nlr_raise(nb_obj_new_exception(&nb_type_ValueError));
    }
    common_hal_warnings_simplefilter(a);
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const nb_rom_map_elem_t warnings_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_warnings)},
    {NB_ROM_QSTR(NB_QSTR_warn), NB_ROM_PTR(&warnings_warn_obj)},
    {NB_ROM_QSTR(NB_QSTR_simplefilter), NB_ROM_PTR(&warnings_simplefilter_obj)},
};
static NB_DEFINE_CONST_DICT(warnings_globals, warnings_globals_table);

const nb_obj_module_t nb_module_warnings = {{&nb_type_module},
                                            const_cast<nb_obj_dict_t *>(&warnings_globals)};
NB_REGISTER_MODULE(NB_QSTR_warnings, nb_module_warnings);
