// staticmethod and classmethod: one-word wrappers the attribute lookup recognises.

#include "py/objstaticmethod.h"

#include "py/runtime.h"

// Serves staticmethod and classmethod with one constructor: the type being called is passed
// through and stored in the new record, and it is all that tells the two kinds apart. The wrapped
// object is kept as given, with no test here that it can be called.
static nb_obj_t static_class_method_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    return nb_obj_new_static_class_method(type, args[0]);
}

NB_DEFINE_TYPE(nb_type_staticmethod, 1, NB_QSTR_staticmethod, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(static_class_method_make_new));
NB_DEFINE_TYPE(nb_type_classmethod, 1, NB_QSTR_classmethod, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(static_class_method_make_new));

nb_obj_t nb_obj_new_static_class_method(const nb_obj_type_t *type, nb_obj_t fun) {
    nb_obj_static_class_method_t *o = nb_obj_malloc<nb_obj_static_class_method_t>(type);
    o->fun = fun;
    return NB_OBJ_FROM_PTR(o);
}
