// property objects: construction, the getter/setter/deleter copies, and calling the accessors.

#include "py/objproperty.h"

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"

// property(fget, fset, fdel, doc): the accessors are positional only; doc, also accepted as a
// keyword, is not kept.
static nb_obj_t property_make_new(const nb_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    // Accepts zero to four positional arguments and lets keywords through; the loop below then
    // refuses each keyword but doc.
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 4, true));
    for (size_t i = 0; i < n_kw; ++i) {
        // Keywords follow the positionals as key, value pairs: with two positionals the first key
        // is args[2] and its value args[3].
        nb_obj_t key = args[n_args + 2 * i];
        // With four positionals doc has already been given by position, so a doc keyword is
        // refused as well.
        if (key != nb_obj_new_qstr(NB_QSTR_doc) || n_args == 4) {
            nb_raise_TypeError_varg(NB_ERROR_TEXT("unexpected keyword argument '%q'"),
                                    unsigned(nb_obj_qstr_value(key)));
        }
    }
    nb_obj_property_t *o = nb_obj_malloc<nb_obj_property_t>(type);
    // An accessor not passed is stored as None, the value that nb_obj_property_get and
    // nb_obj_property_set test for.
    o->fget = n_args > 0 ? args[0] : nb_const_none;
    o->fset = n_args > 1 ? args[1] : nb_const_none;
    o->fdel = n_args > 2 ? args[2] : nb_const_none;
    return NB_OBJ_FROM_PTR(o);
}

// A copy of self with accessor `which` (0 get, 1 set, 2 delete) replaced by fun.
static nb_obj_t property_with(nb_obj_t self_in, size_t which, nb_obj_t fun) {
    const nb_obj_property_t *self = nb_obj_to_ptr<const nb_obj_property_t>(self_in);
    // A fresh object is filled and self is left untouched, so a decorator such as x.setter yields
    // a second property and users of the first see no change.
    nb_obj_property_t *o = nb_obj_malloc<nb_obj_property_t>(&nb_type_property);
    o->fget = which == 0 ? fun : self->fget;
    o->fset = which == 1 ? fun : self->fset;
    o->fdel = which == 2 ? fun : self->fdel;
    return NB_OBJ_FROM_PTR(o);
}

static nb_obj_t property_getter(nb_obj_t self, nb_obj_t fun) {
    return property_with(self, 0, fun);
}
static NB_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);

static nb_obj_t property_setter(nb_obj_t self, nb_obj_t fun) {
    return property_with(self, 1, fun);
}
static NB_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);

static nb_obj_t property_deleter(nb_obj_t self, nb_obj_t fun) {
    return property_with(self, 2, fun);
}
static NB_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const nb_rom_map_elem_t property_locals_table[] = {
    {NB_ROM_QSTR(NB_QSTR_getter), NB_ROM_PTR(&property_getter_obj)},
    {NB_ROM_QSTR(NB_QSTR_setter), NB_ROM_PTR(&property_setter_obj)},
    {NB_ROM_QSTR(NB_QSTR_deleter), NB_ROM_PTR(&property_deleter_obj)},
};
static NB_DEFINE_CONST_DICT(property_locals_dict, property_locals_table);

NB_DEFINE_TYPE(nb_type_property, 2, NB_QSTR_property, NB_TYPE_FLAG_NONE,
               nb_slot_make_new(property_make_new), nb_slot_locals_dict(&property_locals_dict));

nb_obj_t nb_obj_property_get(nb_obj_t prop, nb_obj_t self) {
    // A stored None means there is no getter, and it must be caught before the call, since None
    // would otherwise be called as a function.
    nb_obj_t fget = nb_obj_to_ptr<const nb_obj_property_t>(prop)->fget;
    if (fget == nb_const_none) {
        nb_raise_AttributeError(NB_ERROR_TEXT("unreadable attribute"));
    }
    return nb_call_function_1(fget, self);
}

bool nb_obj_property_set(nb_obj_t prop, nb_obj_t self, nb_obj_t value) {
    const nb_obj_property_t *p = nb_obj_to_ptr<const nb_obj_property_t>(prop);
    // A null value stands for a delete, so it selects fdel; a real value, None included, selects
    // fset.
    nb_obj_t accessor = value != NB_OBJ_NULL ? p->fset : p->fdel;
    // A null field counts as absent just as None does. Nothing has been called yet, so false tells
    // the caller that the store or delete did not happen.
    if (accessor == nb_const_none || accessor == NB_OBJ_NULL) {
        return false;
    }
    // The setter takes the object and the value, the deleter the object alone. What they return is
    // dropped; true says only that the accessor ran.
    if (value != NB_OBJ_NULL) {
        nb_call_function_2(accessor, self, value);
    } else {
        nb_call_function_1(accessor, self);
    }
    return true;
}
