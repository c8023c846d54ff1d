#pragma once
// Module objects, the two read-only tables of built-in modules and the module type's attribute
// rules.
//
// A module is {base, globals}; the record itself (nb_obj_module_t), nb_type_module and
// nb_module_builtins are declared with the runtime's dependencies (py/runtime_deps.h) and
// defined here. Modules written in Python are heap module contexts (py/emitglue.h) entered in
// the per-run module table; built-in modules are read-only records whose globals are fixed maps.
//
// Built-in modules of py itself are listed in objmodule.cpp. A module defined outside py marks
// itself, after its definition, with
//     NB_REGISTER_MODULE(NB_QSTR_math, nb_module_math);
// (or NB_REGISTER_EXTENSIBLE_MODULE for one a file on sys.path may replace). The build's module
// collector finds these lines and writes moduledefs_generated.h into the generated-header
// directory with
//     #define NB_GENERATED_BUILTIN_MODULES(X) X(NB_QSTR_math, nb_module_math) ...
//     #define NB_GENERATED_EXTENSIBLE_MODULES(X) X(NB_QSTR_json, nb_module_json) ...
// which objmodule.cpp expands into its tables; without that header only py's modules exist.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/runtime_deps.h"

// Marks a module for the built-in module tables (see above); a declaration, so it also checks
// that IDENT is a module record.
#define NB_REGISTER_MODULE(NAME, IDENT) extern const nb_obj_module_t IDENT
#define NB_REGISTER_EXTENSIBLE_MODULE(NAME, IDENT) extern const nb_obj_module_t IDENT

// Attribute handler of a built-in module with writable state (sys.path): the protocol of the
// attr slot (dest[0] null: load; dest[0] NB_OBJ_SENTINEL: store dest[1], delete when null;
// success of a store or delete sets dest[0] to null).
typedef void (*nb_module_delegate_fun_t)(nb_obj_t self, qstr attr, nb_obj_t *dest);

// ---- Module objects -----------------------------------------------------------------------------

// The module `name` (full dotted name) from the module table, or a new one (a module context
// whose globals hold __name__ = name) entered into the table. Raises MemoryError.
nb_obj_t nb_obj_new_module(qstr module_name);

// The module of that name from the built-in map (extensible false) or the extensible map
// (true), or null. "usys" gives sys. A module with an __init__ attribute has it called (no
// arguments) on every fetch; that call may raise.
nb_obj_t nb_module_get_builtin(qstr module_name, bool extensible);

// True when o is a module whose globals are read-only (a built-in module).
bool nb_module_is_builtin(nb_obj_t o);

// The globals dict of a module object.
inline nb_obj_dict_t *nb_module_get_globals(nb_obj_t module) {
    return nb_obj_to_ptr<nb_obj_module_t>(module)->globals;
}

// For native modules with a few writable attributes: keys is a zero-terminated list of names
// and values the matching words in RAM. A load of a listed name returns its value, a store
// replaces it (dest[0] becomes null); deletes and other names are left unhandled.
void nb_module_generic_attr(qstr attr, nb_obj_t *dest, const uint16_t *keys, nb_obj_t *values);

// Stores value as builtins.<attr> (null deletes): into the built-ins override dict, created
// with one slot on first use. Deleting an absent name raises KeyError; raises MemoryError.
void nb_module_builtins_store(qstr attr, nb_obj_t value);

// ---- The tables ---------------------------------------------------------------------------------

// The built-in module map and the extensible map: read-only, name -> module.
extern const nb_map_t nb_builtin_module_map;
extern const nb_map_t nb_builtin_extensible_module_map;

// py's own built-in modules.
extern const nb_obj_module_t nb_module_sys;
extern const nb_obj_module_t nb_module_gc;
extern const nb_obj_module_t nb_module_nimbus;
extern const nb_obj_module_t nb_module_errno;
extern const nb_obj_module_t nb_module_collections;
extern const nb_obj_module_t nb_module___future__;
// __main__: its globals are the state's dict_main.
extern const nb_obj_module_t nb_module___main__;

// sys's attribute handler: path (read and replaced through the interpreter state).
void nb_module_sys_attr(nb_obj_t self, qstr attr, nb_obj_t *dest);
