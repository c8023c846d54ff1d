#pragma once
// Enumerations of native modules (pin directions, pulls...): each member is a read-only object
// of its enumeration type, found in that type's locals dict.

#include <cstdint>

#include "py/obj.h"

struct kl_enum_obj_t {
    nb_obj_base_t base; // the enumeration type
    int16_t value;
    int16_t name; // qstr of the member's name
};

// Prints "module.Type.MEMBER"; `module` is the name of the module that holds the type. Give it to
// an enumeration type through a print function that passes its module's name.
void kl_enum_print(const nb_print_t *print, nb_obj_t self, qstr module);

// The member of `type` with `value`, or NB_OBJ_NULL when the type has none.
nb_obj_t kl_enum_find(const nb_obj_type_t *type, int value);

// The value of `obj`, which must be exactly of `type`; raises TypeError
// "%q must be of type %q, not %q" (arg_name, the type's name, obj's type name).
int kl_enum_value(const nb_obj_type_t *type, nb_obj_t obj, qstr arg_name);
