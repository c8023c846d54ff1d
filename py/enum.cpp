// Enumerations of native modules: members are looked up by value in the type's locals dict,
// which holds nothing but members and is small, so a linear walk is enough.

#include "py/enum.h"

#include "py/map.h"
#include "py/objexcept.h"
#include "py/print.h"

void kl_enum_print(const nb_print_t *print, nb_obj_t self, qstr module) {
    const kl_enum_obj_t *member = nb_obj_to_ptr<const kl_enum_obj_t>(self);
    nb_printf(print, "%q.%q.%q", unsigned(module), unsigned(member->base.type->name),
              unsigned(member->name));
}

nb_obj_t kl_enum_find(const nb_obj_type_t *type, int value) {
    const nb_obj_dict_t *locals = nb_type_get_locals_dict(type);
    if (locals == nullptr) {
        return NB_OBJ_NULL;
    }
    const nb_map_t *map = &locals->map;
    for (size_t i = 0; i < map->alloc; i++) {
        nb_obj_t v = map->table[i].value;
        if (v == NB_OBJ_NULL || !nb_obj_is_obj(v) || v == NB_OBJ_SENTINEL ||
            nb_obj_get_type(v) != type) {
            continue;
        }
        if (nb_obj_to_ptr<const kl_enum_obj_t>(v)->value == value) {
            return v;
        }
    }
    return NB_OBJ_NULL;
}

int kl_enum_value(const nb_obj_type_t *type, nb_obj_t obj, qstr arg_name) {
    if (nb_obj_get_type(obj) != type) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"), unsigned(arg_name),
                                unsigned(type->name), unsigned(nb_obj_get_type_qstr(obj)));
    }
    return nb_obj_to_ptr<const kl_enum_obj_t>(obj)->value;
}
