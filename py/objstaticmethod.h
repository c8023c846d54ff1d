#pragma once
// staticmethod and classmethod: wrappers that change how a function found in a class binds.
//
// The binding itself is done by the attribute lookup (nb_convert_member_lookup): a static
// method gives its function alone, a class method its function with the class as first argument.

#include "py/obj.h"

// staticmethod and classmethod objects (read-only ones may be built in method tables).
struct nb_obj_static_class_method_t {
    nb_obj_base_t base;
    nb_obj_t fun;
};

// staticmethod(f), classmethod(f): make_new only (exactly one argument, no keywords).
extern const nb_obj_type_def_t<1> nb_type_staticmethod;
extern const nb_obj_type_def_t<1> nb_type_classmethod;

// A new wrapper of fun of type (staticmethod or classmethod). Raises MemoryError.
nb_obj_t nb_obj_new_static_class_method(const nb_obj_type_t *type, nb_obj_t fun);
