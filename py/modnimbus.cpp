// The nimbus module: const(), which the compiler also folds in module scope.

#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"

// const(x) is x: the compiler replaces module-level constants before this runs.
static nb_obj_t nimbus_const(nb_obj_t x) {
    return x;
}
static NB_DEFINE_CONST_FUN_OBJ_1(nimbus_const_obj, nimbus_const);

static const nb_rom_map_elem_t nimbus_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_nimbus)},
    {NB_ROM_QSTR(NB_QSTR_const), NB_ROM_PTR(&nimbus_const_obj)},
};
static NB_DEFINE_CONST_DICT(nimbus_globals, nimbus_globals_table);

const nb_obj_module_t nb_module_nimbus = {{&nb_type_module},
                                          const_cast<nb_obj_dict_t *>(&nimbus_globals)};
