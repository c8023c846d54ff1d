// Module objects, their attribute rules and the tables of built-in modules.

#include "py/objmodule.h"

#include "py/builtin.h"
#include "py/emitglue.h"
#include "py/misc.h"
#include "py/modio.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

#if __has_include("moduledefs_generated.h")
#include "moduledefs_generated.h"
#endif
#ifndef NB_GENERATED_BUILTIN_MODULES
// Serves module attribute access and finds built-in modules by name. A load goes through the
// module's globals, then a module-level __getattr__, then a handler for state kept outside the
// globals. Stores and deletes depend on whether the globals map is fixed: writable maps change in
// place, built-ins go to an override dict, and other fixed modules rely on a handler. Throughout,
// dest[0] carries the request in and the outcome back, so each path must set it correctly. The
// name tables at the end feed the built-in lookup, while modules created at run time are kept in
// the interpreter state.
#define NB_GENERATED_BUILTIN_MODULES(X)
#endif
#ifndef NB_GENERATED_EXTENSIBLE_MODULES
#define NB_GENERATED_EXTENSIBLE_MODULES(X)
#endif

// Lookup only, so a missing name gives null and never adds an entry. The result points into the
// map itself and should be used before the dict is changed.
static nb_map_elem_t *globals_find(nb_obj_dict_t *globals, qstr q) {
    return nb_map_lookup(&globals->map, nb_obj_new_qstr(q), NB_MAP_LOOKUP);
}

// ---- The module type ----------------------------------------------------------------------------

static void module_print(const nb_print_t *print, nb_obj_t self, nb_print_kind_t kind) {
    (void)kind;
    nb_obj_dict_t *globals = nb_module_get_globals(self);
    nb_map_elem_t *name = globals_find(globals, NB_QSTR___name__);
    nb_map_elem_t *file = globals_find(globals, NB_QSTR___file__);
    nb_print_str(print, "<module '");
    // Both names are optional: with neither present the output is still well formed, as <module
    // ''>.
    if (name != nullptr) {
        nb_obj_print_helper(print, name->value, PRINT_STR);
    }
    if (file != nullptr) {
        nb_print_str(print, "' from '");
        nb_obj_print_helper(print, file->value, PRINT_STR);
    }
    nb_print_str(print, "'>");
}

// Modules with writable state behind their read-only globals.
struct module_delegate_t {
    // Compared by address with the module being accessed, so the entry must name the very record
    // that the built-in table holds.
    const nb_obj_module_t *module;
    nb_module_delegate_fun_t fun;
};
static const module_delegate_t module_delegates[] = {
    {&nb_module_sys, nb_module_sys_attr},
};

// Returns null for a module without a handler, which callers take to mean that the request stays
// unhandled.
static nb_module_delegate_fun_t module_find_delegate(nb_obj_t self) {
    for (const module_delegate_t &d : module_delegates) {
        if (self == NB_OBJ_FROM_PTR(d.module)) {
            return d.fun;
        }
    }
    return nullptr;
}

// Called with dest[0] null. If no step finds the attribute, dest[0] is still null on return, and
// that is how a miss is reported.
static void module_load_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    nb_obj_dict_t *globals = nb_module_get_globals(self);
    nb_map_elem_t *elem = globals_find(globals, attr);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    // Tested after the globals, so a module that defines its own __dict__ entry hides this one.
    // The result is the live dict, not a copy.
    if (attr == NB_QSTR___dict__) {
        dest[0] = NB_OBJ_FROM_PTR(globals);
        return;
    }
    // A request for __getattr__ itself has already missed in the globals, so a second lookup would
    // be pointless. For other names the hook's result is final: the handler below is not
    // consulted, and an exception from the hook passes straight to the caller.
    if (attr != NB_QSTR___getattr__) {
        elem = globals_find(globals, NB_QSTR___getattr__);
        if (elem != nullptr) {
            dest[0] = nb_call_function_1(elem->value, nb_obj_new_qstr(attr));
            return;
        }
    }
    nb_module_delegate_fun_t delegate = module_find_delegate(self);
    if (delegate != nullptr) {
        delegate(self, attr, dest);
    }
}

// Null in dest[0] means load. Otherwise dest[1] is the value to store, or null to delete. Success
// is signalled by setting dest[0] to null, so leaving it alone reports the request as refused.
static void module_attr(nb_obj_t self, qstr attr, nb_obj_t *dest) {
    if (dest[0] == NB_OBJ_NULL) {
        module_load_attr(self, attr, dest);
        return;
    }
    nb_obj_dict_t *globals = nb_module_get_globals(self);
    // A fixed map is read-only and must not reach the dict store or delete. The flag is therefore
    // tested before either call.
    if (!globals->map.is_fixed) {
        nb_obj_t key = nb_obj_new_qstr(attr);
        if (dest[1] == NB_OBJ_NULL) {
            nb_obj_dict_delete(NB_OBJ_FROM_PTR(globals), key);
        } else {
            nb_obj_dict_store(NB_OBJ_FROM_PTR(globals), key, dest[1]);
        }
        // Reached only when the dict operation did not raise, so a failed delete is not reported
        // as a success.
        dest[0] = NB_OBJ_NULL;
        return;
    }
    // The fixed globals of builtins stay untouched; the change lands in the override dict, and a
    // null dest[1] passes through as a delete.
    if (self == NB_OBJ_FROM_PTR(&nb_module_builtins)) {
        nb_module_builtins_store(attr, dest[1]);
        dest[0] = NB_OBJ_NULL;
        return;
    }
    // Any other built-in module accepts a store only through its own handler.
    nb_module_delegate_fun_t delegate = module_find_delegate(self);
    // With no handler dest[0] keeps its non-null value, so the caller sees the store as unhandled.
    if (delegate != nullptr) {
        delegate(self, attr, dest);
    }
}

NB_DEFINE_TYPE(nb_type_module, 2, NB_QSTR_module, NB_TYPE_FLAG_NONE, nb_slot_print(module_print),
               nb_slot_attr(module_attr));

// ---- Module objects -----------------------------------------------------------------------------

nb_obj_t nb_obj_new_module(qstr module_name) {
    // Asking twice for one name gives the same object, with whatever its globals hold by then.
    // Only the first request allocates.
    nb_map_t *table = &NB_STATE_VM(nb_loaded_modules_dict).map;
    nb_obj_t key = nb_obj_new_qstr(module_name);
    nb_map_elem_t *elem = nb_map_lookup(table, key, NB_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    // A context, so that compiled code can attach its name and constant tables to the module.
    nb_module_context_t *context = m_new<nb_module_context_t>(1);
    // The object handed out is the module embedded in the context, so its type and globals must be
    // set before it can be used as a module.
    context->module.base.type = &nb_type_module;
    nb_obj_t globals = nb_obj_new_dict(1);
    context->module.globals = nb_obj_to_ptr<nb_obj_dict_t>(globals);
    nb_obj_dict_store(globals, nb_obj_new_qstr(NB_QSTR___name__), key);
    nb_obj_t module = NB_OBJ_FROM_PTR(&context->module);
    // Entered only once complete: a failed allocation leaves no empty entry behind.
    nb_map_lookup(table, key, NB_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = module;
    return module;
}

bool nb_module_is_builtin(nb_obj_t o) {
    // The exact type test has to come first: the globals are read by treating o as a module
    // record, which is meaningless for other objects.
    return nb_obj_is_exact_type(o, &nb_type_module) && nb_module_get_globals(o)->map.is_fixed;
}

nb_obj_t nb_module_get_builtin(qstr module_name, bool extensible) {
    const nb_map_t *map = extensible ? &nb_builtin_extensible_module_map : &nb_builtin_module_map;
    // The alias applies to the non-extensible map only; with extensible true, usys is looked up
    // unchanged.
    if (!extensible && module_name == NB_QSTR_usys) {
        module_name = NB_QSTR_sys;
    }
    nb_map_elem_t *elem =
        nb_map_lookup(const_cast<nb_map_t *>(map), nb_obj_new_qstr(module_name), NB_MAP_LOOKUP);
    if (elem == nullptr) {
        return NB_OBJ_NULL;
    }
    nb_obj_t module = elem->value;
    // Nothing records that __init__ has run, so it must tolerate repeated calls. If it raises, the
    // module is not returned.
    nb_map_elem_t *init = globals_find(nb_module_get_globals(module), NB_QSTR___init__);
    if (init != nullptr) {
        nb_call_function_n_kw(init->value, 0, 0, nullptr);
    }
    return module;
}

// keys[i] and values[i] belong together, and the zero key ends the scan, so values needs no
// terminator. With keys {A, B, 0}, a store to B reaches i = 1, replaces values[1] and clears
// dest[0].
void nb_module_generic_attr(qstr attr, nb_obj_t *dest, const uint16_t *keys, nb_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; ++i) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == NB_OBJ_NULL) {
            dest[0] = values[i];
        } else if (dest[1] != NB_OBJ_NULL) {
            values[i] = dest[1];
            dest[0] = NB_OBJ_NULL;
        }
        // A delete of a listed name also ends here, with dest[0] unchanged and so unhandled.
        return;
    }
}

void nb_module_builtins_store(qstr attr, nb_obj_t value) {
    nb_obj_t key = nb_obj_new_qstr(attr);
    nb_obj_dict_t *override = NB_STATE_VM(nb_module_builtins_override_dict);
    // A delete before any store has nothing to remove, so it raises without creating the dict.
    if (override == nullptr) {
        if (value == NB_OBJ_NULL) {
            nb_raise_type_arg(&nb_type_KeyError, key);
        }
        override = nb_obj_to_ptr<nb_obj_dict_t>(nb_obj_new_dict(1));
        // Published in the interpreter state before the store below, so later calls find and reuse
        // the same dict.
        NB_STATE_VM(nb_module_builtins_override_dict) = override;
    }
    if (value == NB_OBJ_NULL) {
        nb_obj_dict_delete(NB_OBJ_FROM_PTR(override), key);
    } else {
        nb_obj_dict_store(NB_OBJ_FROM_PTR(override), key, value);
    }
}

// ---- Small modules of the tables ----------------------------------------------------------------

static const nb_rom_map_elem_t future_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR___future__)},
};
static NB_DEFINE_CONST_DICT(future_globals, future_globals_table);
const nb_obj_module_t nb_module___future__ = {{&nb_type_module},
                                              const_cast<nb_obj_dict_t *>(&future_globals)};

// The record is constant but its dict lives in the interpreter state, so the globals can change
// while the module's address stays fixed.
const nb_obj_module_t nb_module___main__ = {{&nb_type_module}, &nb_state_ctx.vm.dict_main};

// ---- The tables ---------------------------------------------------------------------------------

#define NB_MODULE_ENTRY(NAME, IDENT) {NB_ROM_QSTR(NAME), NB_ROM_PTR(&IDENT)},
// The generated lists are expanded twice: here to declare each record, and inside the tables to
// add its entry. The declarations must come first because the entries take the records' addresses.
#define NB_MODULE_DECLARE(NAME, IDENT) extern const nb_obj_module_t IDENT;
NB_GENERATED_BUILTIN_MODULES(NB_MODULE_DECLARE)
NB_GENERATED_EXTENSIBLE_MODULES(NB_MODULE_DECLARE)

static const nb_rom_map_elem_t builtin_module_table[] = {
    {NB_ROM_QSTR(NB_QSTR_builtins), NB_ROM_PTR(&nb_module_builtins)},
    {NB_ROM_QSTR(NB_QSTR_gc), NB_ROM_PTR(&nb_module_gc)},
    {NB_ROM_QSTR(NB_QSTR_nimbus), NB_ROM_PTR(&nb_module_nimbus)},
    {NB_ROM_QSTR(NB_QSTR_sys), NB_ROM_PTR(&nb_module_sys)},
    {NB_ROM_QSTR(NB_QSTR___future__), NB_ROM_PTR(&nb_module___future__)},
    {NB_ROM_QSTR(NB_QSTR___main__), NB_ROM_PTR(&nb_module___main__)},
    NB_GENERATED_BUILTIN_MODULES(NB_MODULE_ENTRY)};
NB_DEFINE_CONST_MAP(nb_builtin_module_map, builtin_module_table);

// Kept apart from the table above so that a caller can choose which one to search; a name listed
// here is not found with extensible false.
static const nb_rom_map_elem_t extensible_module_table[] = {
    {NB_ROM_QSTR(NB_QSTR_array), NB_ROM_PTR(&nb_module_array)},
    {NB_ROM_QSTR(NB_QSTR_collections), NB_ROM_PTR(&nb_module_collections)},
    {NB_ROM_QSTR(NB_QSTR_errno), NB_ROM_PTR(&nb_module_errno)},
    {NB_ROM_QSTR(NB_QSTR_io), NB_ROM_PTR(&nb_module_io)},
    NB_GENERATED_EXTENSIBLE_MODULES(NB_MODULE_ENTRY)};
NB_DEFINE_CONST_MAP(nb_builtin_extensible_module_map, extensible_module_table);
