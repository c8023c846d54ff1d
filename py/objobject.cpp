// The type `object`: the root of every class. Its methods act on the attribute table of user
// instances directly, below any __setattr__ or descriptor, so that user hooks can fall back
// on them (object.__setattr__(self, name, value) inside a __setattr__).

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstaticmethod.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// Provides the root class: bare objects, default printing and the special methods user classes
// inherit. __setattr__ and __delattr__ share one helper that checks the instance, interns the name
// and returns the attribute map, which they then change without calling user hooks. __new__ only
// allocates; running __init__ is left to the caller.
static nb_obj_t object_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    (void)args;
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 0, false));
    return NB_OBJ_FROM_PTR(nb_obj_malloc<nb_obj_base_t>(type));
}

static void object_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_cprintf(print, NB_ERROR_TEXT("<%q object at %p>"), unsigned(nb_obj_get_type_qstr(o)),
               nb_obj_to_ptr(o));
}

// Gives classes without an __init__ of their own something to call; it takes self alone and
// changes nothing.
static nb_obj_t object___init__(nb_obj_t self) {
    (void)self;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

// object.__new__(cls, ...): a fresh instance of the user class cls; further arguments are for
// __init__.
static nb_obj_t object___new__(size_t n_args, const nb_obj_t *args) {
    (void)n_args;
    // The order matters: args[0] may be viewed as a type record only once it is known to be a
    // type. Native types fail the second test. Reading args[0] is valid because the function
    // object requires at least one argument.
    if (!nb_obj_is_type(args[0]) ||
        !nb_obj_is_instance_type(nb_obj_to_ptr<const nb_obj_type_t>(args[0]))) {
        nb_raise_TypeError(NB_ERROR_TEXT("__new__ arg must be a user-type"));
    }
    // An output the allocation call asks for; its value is not used here.
    const nb_obj_type_t *native;
    return NB_OBJ_FROM_PTR(
        nb_obj_new_instance(nb_obj_to_ptr<const nb_obj_type_t>(args[0]), &native));
}
static NB_DEFINE_CONST_FUN_OBJ_VAR(object___new___fun_obj, 1, object___new__);
// Wrapped as a static method so that no instance is bound in front of the arguments: the caller
// passes cls explicitly, and it arrives as args[0].
static const nb_obj_static_class_method_t object___new___obj = {
    {&nb_type_staticmethod}, NB_ROM_PTR(&object___new___fun_obj)};

// The attribute table of self (a user instance) and the name as a key; TypeError otherwise.
static nb_map_t *instance_members(nb_obj_t self, nb_obj_t *name) {
    // The type is checked before the cast further down, because only user instances have the
    // record layout that contains the members map.
    const nb_obj_type_t *type = nb_obj_get_type(self);
    if (!nb_obj_is_instance_type(type)) {
        nb_raise_TypeError(NB_ERROR_TEXT("arg must be user-type"));
    }
    // name is an in-out parameter: after the check it is replaced by its interned form, and the
    // callers must use that form as the map key.
    if (!nb_obj_is_str(*name)) {
        nb_raise_TypeError_varg(NB_ERROR_TEXT("%q must be of type %q, not %q"),
                                unsigned(NB_QSTR_name), unsigned(NB_QSTR_str),
                                unsigned(nb_obj_get_type_qstr(*name)));
    }
    *name = nb_obj_str_intern(*name);
    return &nb_obj_to_ptr<nb_obj_instance_t>(self)->members;
}

static nb_obj_t object___setattr__(nb_obj_t self, nb_obj_t name, nb_obj_t value) {
    nb_map_t *members = instance_members(self, &name);
    // Adds the name or replaces its current value in one lookup. A property or other descriptor of
    // that name in the class is not consulted.
    nb_map_lookup(members, name, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static nb_obj_t object___delattr__(nb_obj_t self, nb_obj_t name) {
    nb_map_t *members = instance_members(self, &name);
    // The lookup removes the entry and reports a miss with null, so no separate search is needed.
    // Only the instance's own map is searched: an attribute found solely on the class raises
    // AttributeError.
    if (nb_map_lookup(members, name, NB_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        nb_raise_AttributeError(NB_ERROR_TEXT("no such attribute"));
    }
    return nb_const_none;
}
static NB_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

// User code reaches the functions above through this table, for example as
// object.__setattr__(self, name, value).
static const nb_rom_map_elem_t object_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___init__), NB_ROM_PTR(&object___init___obj)},
    {NB_ROM_QSTR(NB_QSTR___new__), NB_ROM_PTR(&object___new___obj)},
    {NB_ROM_QSTR(NB_QSTR___setattr__), NB_ROM_PTR(&object___setattr___obj)},
    {NB_ROM_QSTR(NB_QSTR___delattr__), NB_ROM_PTR(&object___delattr___obj)},
};
static NB_DEFINE_CONST_DICT(object_locals_dict, object_locals_table);

NB_DEFINE_TYPE(nb_type_object, 3, NB_QSTR_object, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(object_make_new), nb_slot_print(object_print),
               nb_slot_locals_dict(&object_locals_dict));
