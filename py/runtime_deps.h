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

extern const nb_obj_type_def_t<1> nb_type_staticmethod;
extern const nb_obj_type_def_t<1> nb_type_classmethod;
extern const nb_obj_type_def_t<2> nb_type_property;

// staticmethod and classmethod objects.
struct nb_obj_static_class_method_t {
    nb_obj_base_t base;
    nb_obj_t fun;
};
// property objects: each accessor an object or None.
struct nb_obj_property_t {
    nb_obj_base_t base;
    nb_obj_t fget;
    nb_obj_t fset;
    nb_obj_t fdel;
};
// The getiter slot of every user class (it allocates its own iterator buffer when needed).
nb_obj_t nb_obj_instance_getiter(nb_obj_t self, nb_obj_iter_buf_t *iter_buf);

// super() method lookup: dest = {super, class, self} in, {function, self or null} out.
void nb_load_super_method(qstr attr, nb_obj_t *dest);

// ---- Modules and built-ins ----------------------------------------------------------------------

struct nb_obj_module_t {
    nb_obj_base_t base;
    nb_obj_dict_t *globals;
};
extern const nb_obj_type_def_t<2> nb_type_module;
// The builtins module (its globals are the read-only table of the built-in names).
extern const nb_obj_module_t nb_module_builtins;
// The default importer: __import__(name, globals, locals, fromlist, level).
nb_obj_t nb_builtin___import___default(size_t n_args, const nb_obj_t *args);
// The built-in next(iterator) and __build_class__ function objects.
extern const nb_obj_fun_builtin_fixed_t nb_builtin_next_obj;
extern const nb_obj_fun_builtin_var_t nb_builtin___build_class___obj;

// ---- Generators ---------------------------------------------------------------------------------

// Wrapper types a bytecode function takes when its code is a generator or a coroutine
// (layout of nb_obj_fun_bc_t), and the types of their instances.
extern const nb_obj_type_def_t<3> nb_type_gen_wrap;
extern const nb_obj_type_def_t<3> nb_type_coro_wrap;
extern const nb_obj_type_def_t<3> nb_type_gen_instance;
extern const nb_obj_type_def_t<3> nb_type_coro_instance;
// One resumption of a generator instance (see nb_resume in runtime.h for the results).
nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t self_in, nb_obj_t send_value, nb_obj_t throw_value,
                                      nb_obj_t *ret_val);
