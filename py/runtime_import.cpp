// Import helpers of the bytecode: import name, from module import name / *.

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_deps.h"
#include "py/vstr.h"

nb_obj_t nb_import_name(qstr name, nb_obj_t fromlist, nb_obj_t level) {
    nb_obj_t args[5] = {
        nb_obj_new_qstr(name), NB_OBJ_FROM_PTR(nb_globals_get()), nb_const_none, fromlist, level,
    };
    nb_obj_dict_t *override = NB_STATE_VM(nb_module_builtins_override_dict);
    if (override != nullptr) {
        nb_map_elem_t *elem =
            nb_map_lookup(&override->map, nb_obj_new_qstr(NB_QSTR___import__), NB_MAP_LOOKUP);
        if (elem != nullptr) {
            return nb_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return nb_builtin___import___default(5, args);
}

nb_obj_t nb_import_from(nb_obj_t module, qstr name) {
    nb_obj_t dest[2];
    nb_load_method_maybe(module, name, dest);
    if (dest[1] != NB_OBJ_NULL) {
        return nb_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != NB_OBJ_NULL) {
        return dest[0];
    }
    // Not an attribute: a package may still have it as a submodule.
    nb_load_method_maybe(module, NB_QSTR___path__, dest);
    if (dest[0] == NB_OBJ_NULL) {
        nb_raise_msg_varg(&nb_type_ImportError, NB_ERROR_TEXT("can't import name %q"), name);
    }
    // The package's full dotted name plus the submodule, imported absolutely (level 0): a
    // relative level here would be resolved against the importing module, not the package.
    size_t pkg_len;
    const char *pkg = nb_obj_str_get_data(nb_load_attr(module, NB_QSTR___name__), &pkg_len);
    size_t sub_len;
    const uint8_t *sub = qstr_data(name, &sub_len);
    vstr_t full;
    vstr_init(&full, pkg_len + 1 + sub_len);
    vstr_add_strn(&full, pkg, pkg_len);
    vstr_add_byte(&full, '.');
    vstr_add_strn(&full, reinterpret_cast<const char *>(sub), sub_len);
    qstr full_name = qstr_from_strn(vstr_str(&full), vstr_len(&full));
    vstr_clear(&full);
    return nb_import_name(full_name, nb_const_true, nb_obj_new_small_int(0));
}

void nb_import_all(nb_obj_t module) {
    const nb_map_t *map = &nb_obj_to_ptr<nb_obj_module_t>(module)->globals->map;
    for (size_t i = 0; i < map->alloc; ++i) {
        nb_obj_t key = map->table[i].key;
        if (!nb_map_slot_is_filled(key) || !nb_obj_is_str(key)) {
            continue;
        }
        qstr q = nb_obj_str_get_qstr(key);
        if (qstr_str(q)[0] != '_') {
            nb_store_name(q, map->table[i].value);
        }
    }
}
