#pragma once
// property: a getter, a setter and a deleter (each an object or None) under one class member.
//
// Instance attribute access on a class with NB_TYPE_FLAG_HAS_SPECIAL_ACCESSORS calls them; a
// store or delete succeeds only when the matching accessor exists and was called.

#include "py/obj.h"

// A property object (read-only ones may be built in method tables).
struct nb_obj_property_t {
    nb_obj_base_t base;
    nb_obj_t fget;
    nb_obj_t fset;
    nb_obj_t fdel;
};

// property(fget=None, fset=None, fdel=None, doc=None): make_new, locals_dict (getter, setter,
// deleter, each returning a new property with that accessor replaced).
extern const nb_obj_type_def_t<2> nb_type_property;

// True when o is a property object.
inline bool nb_obj_is_property(nb_obj_t o) {
    return nb_obj_is_exact_type(o, &nb_type_property);
}

// Calls the getter of prop with self; AttributeError "unreadable attribute" when it is None.
nb_obj_t nb_obj_property_get(nb_obj_t prop, nb_obj_t self);
// Calls the setter (value non-null) or the deleter (value null) of prop with self. False, with
// nothing called, when that accessor is None.
bool nb_obj_property_set(nb_obj_t prop, nb_obj_t self, nb_obj_t value);
