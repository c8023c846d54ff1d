#pragma once
// Pieces of other parts of the interpreter that the runtime, the bytecode loop and the function
// objects use. Containers, numbers and streams come from their own headers (included here);
// classes, modules, generators and a few built-ins have none yet, so only their declarations are
// here, with the records the runtime reads. When a part's own header lands, it replaces the
// matching block below.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"

struct nb_obj_fun_builtin_fixed_t;
struct nb_obj_fun_builtin_var_t;

// ---- Classes ----------------------------------------------------------------------------------

#include "py/objproperty.h"
#include "py/objstaticmethod.h"
#include "py/objtype.h"

// ---- Modules and built-ins ----------------------------------------------------------------------

struct nb_obj_module_t {
    nb_obj_base_t base;
    nb_obj_dict_t *globals;
};
extern const nb_obj_type_def_t<2> nb_type_module;
// The builtins module (its globals are the read-only table of the built-in names).
extern const nb_obj_module_t nb_module_builtins;
// The builtins module's entry for the name q, or null; never raises.
const nb_map_elem_t *nb_builtins_find(qstr q);
// The default importer: __import__(name, globals, locals, fromlist, level).
nb_obj_t nb_builtin___import___default(size_t n_args, const nb_obj_t *args);
// The built-in next(iterator) and __build_class__ function objects.
extern const nb_obj_fun_builtin_fixed_t nb_builtin_next_obj;
extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj;

// ---- Generators ---------------------------------------------------------------------------------

#include "py/objgenerator.h"
