#pragma once
// The runtime: what compiled code and native modules do to objects — names, attributes,
// calls, operators, iteration, unpacking, import helpers, native argument parsing and the
// per-run interpreter state.
//
// Everything here may raise (the contract says which errors are expected) and any function
// that calls Python code or allocates may run a collection. Functions named _maybe or
// _protected signal absence with null results instead of raising.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/qstr.h"
#include "py/state.h"

// ---- Interpreter state ----------------------------------------------------------------------

// Per run, after the heap exists: interned strings, the reserved exceptions, no pending
// exception, optimisation 0, empty module table, dict_main = {'__name__': '__main__'} as both
// locals and globals, sys.path = [''], sys.argv = []. Raises MemoryError.
void nb_init(void);
// Nothing to do: the heap teardown releases the run's objects.
void nb_deinit(void);

// The current local and global dicts (changed by module, class and exec execution; callers
// restore them, also on an exception, through jump callbacks).
inline nb_obj_dict_t *nb_locals_get(void) {
    return NB_STATE_THREAD(dict_locals);
}
inline void nb_locals_set(nb_obj_dict_t *d) {
    NB_STATE_THREAD(dict_locals) = d;
}
inline nb_obj_dict_t *nb_globals_get(void) {
    return NB_STATE_THREAD(dict_globals);
}
inline void nb_globals_set(nb_obj_dict_t *d) {
    NB_STATE_THREAD(dict_globals) = d;
}

// ---- Names ------------------------------------------------------------------------------------

// Locals (when they differ from the globals), then nb_load_global.
nb_obj_t nb_load_name(qstr q);
// Globals, the built-ins override dict, the builtins module; NameError "name '%q' isn't
// defined" when absent everywhere.
nb_obj_t nb_load_global(qstr q);
// Store into / delete from the current locals; deleting an absent name raises KeyError.
void nb_store_name(qstr q, nb_obj_t value);
void nb_delete_name(qstr q);
// Store into / delete from the current globals; deleting an absent name raises KeyError.
void nb_store_global(qstr q, nb_obj_t value);
void nb_delete_global(qstr q);
// __build_class__ from the built-ins override dict when it has one, else the built-in.
nb_obj_t nb_load_build_class(void);

// ---- Attributes -------------------------------------------------------------------------------

// dest[0] = the attribute or null, dest[1] = the object to pass as self or null. Raises only
// what the type's own attr handler or a property getter raises.
void nb_load_method_maybe(nb_obj_t obj, qstr attr, nb_obj_t *dest);
// As nb_load_method_maybe; raises AttributeError when the attribute is absent.
void nb_load_method(nb_obj_t obj, qstr attr, nb_obj_t *dest);
// The lookup under a catch frame: AttributeError (any exception with catch_all_exc) leaves
// dest empty; other exceptions propagate.
void nb_load_method_protected(nb_obj_t obj, qstr attr, nb_obj_t *dest, bool catch_all_exc);
// obj.attr: a method found with a self comes back as a new bound method. Raises AttributeError.
nb_obj_t nb_load_attr(nb_obj_t obj, qstr attr);
// obj.attr = value, or del obj.attr for a null value. Raises AttributeError "can't set
// attribute '%q'" when nothing accepted the store.
void nb_store_attr(nb_obj_t obj, qstr attr, nb_obj_t value);
// Turns the class member `member` found in type's dict into dest (function + self, static and
// class methods, property getter); self is null for a lookup on the class itself.
void nb_convert_member_lookup(nb_obj_t self, const nb_obj_type_t *type, nb_obj_t member,
                              nb_obj_t *dest);

// ---- Calls ------------------------------------------------------------------------------------

// fun(args[0 .. n_args), keyword pairs args[n_args .. n_args + 2 n_kw)) (keys interned-string
// words). Raises TypeError "'%q' object isn't callable".
nb_obj_t nb_call_function_n_kw(nb_obj_t fun, size_t n_args, size_t n_kw, const nb_obj_t *args);
nb_obj_t nb_call_function_0(nb_obj_t fun);
nb_obj_t nb_call_function_1(nb_obj_t fun, nb_obj_t arg);
nb_obj_t nb_call_function_2(nb_obj_t fun, nb_obj_t arg1, nb_obj_t arg2);
// args = [fun, self or null, arguments...]: a self becomes the first positional argument.
nb_obj_t nb_call_method_n_kw(size_t n_args, size_t n_kw, const nb_obj_t *args);
// A call with * and ** arguments: args = [fun, self (if have_self), n_args positional values,
// n_kw key/value pairs (null key: a ** mapping), star mask small int]; n_args_n_kw = n_args |
// n_kw << 8. The expanded arguments are built on the Python value stack.
nb_obj_t nb_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const nb_obj_t *args);
// fun(arg) under a catch frame: an exception is printed to the console and swallowed (result
// null). For finalisers and callbacks.
nb_obj_t nb_call_function_1_protected(nb_obj_t fun, nb_obj_t arg);
// fun(arg1, arg2) likewise.
nb_obj_t nb_call_function_2_protected(nb_obj_t fun, nb_obj_t arg1, nb_obj_t arg2);

// ---- Operators --------------------------------------------------------------------------------

// op o. Raises TypeError "unsupported type for %q: '%s'"; the _MAYBE conversions give null.
nb_obj_t nb_unary_op(nb_unary_op_t op, nb_obj_t o);
// lhs op rhs with the in-place and reversed fall-backs. Raises TypeError "unsupported types for
// %q: '%q', '%q'" and the arithmetic errors (ZeroDivisionError, negative shift count).
nb_obj_t nb_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs);

// ---- Iteration --------------------------------------------------------------------------------

// An iterator of o, built in iter_buf (four words of caller storage) when given and the type
// can; else on the heap. Raises TypeError "'%q' object isn't iterable".
nb_obj_t nb_getiter(nb_obj_t o, nb_obj_iter_buf_t *iter_buf);
// The next value of it, or null at the end (a StopIteration of a Python __next__ ends it too,
// its value kept in stop_iteration_arg). Raises TypeError "'%q' object isn't an iterator".
nb_obj_t nb_iternext(nb_obj_t it);
// As nb_iternext, but a StopIteration raised by a Python __next__ propagates.
nb_obj_t nb_iternext_allow_raise(nb_obj_t it);

// Return kinds of one step of a generator or of yield from (also the bytecode loop's).
enum nb_vm_return_kind_t : unsigned {
    NB_VM_RETURN_NORMAL = 0,
    NB_VM_RETURN_YIELD = 1,
    NB_VM_RETURN_EXCEPTION = 2,
};
// One step of `yield from gen`: exactly one of send_value and throw_value is non-null; *ret gets
// the yielded or returned value or the exception to raise (never a StopIteration).
nb_vm_return_kind_t nb_resume(nb_obj_t gen, nb_obj_t send_value, nb_obj_t throw_value,
                              nb_obj_t *ret);

// ---- Unpacking --------------------------------------------------------------------------------

// The num values of seq into items, last value first. Raises ValueError "need more than %d
// values to unpack" / "too many values to unpack (expected %d)".
void nb_unpack_sequence(nb_obj_t seq, size_t num, nb_obj_t *items);
// a, *b, c = seq: num_in = left | right << 8; items get the right values (reversed), the list of
// the middle values, then the left values (reversed). Raises ValueError as above.
void nb_unpack_ex(nb_obj_t seq, size_t num_in, nb_obj_t *items);

// ---- Import helpers ---------------------------------------------------------------------------

// import name: calls __import__ (the override's, else the built-in importer) with (name,
// globals, None, fromlist, level). Raises ImportError.
nb_obj_t nb_import_name(qstr name, nb_obj_t fromlist, nb_obj_t level);
// from module import name: the attribute, else the submodule of a package, else ImportError
// "can't import name %q".
nb_obj_t nb_import_from(nb_obj_t module, qstr name);
// from module import *: every global not starting with '_' into the current locals.
void nb_import_all(nb_obj_t module);

// ---- Native argument checking -----------------------------------------------------------------

// Arity signature word of native functions: (min << 17) | (max << 1) | takes-keywords.
constexpr uint32_t NB_OBJ_FUN_ARGS_MAX = 0xFFFF;
constexpr uint32_t nb_fun_sig(uint32_t n_min, uint32_t n_max, bool takes_kw) {
    return (n_min << 17) | (n_max << 1) | (takes_kw ? 1u : 0u);
}
// Checks n_args and n_kw against sig; raises TypeError with the count messages.
void nb_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);

// One parameter of a table-driven parser: name, kind and flags, default.
enum : uint16_t {
    NB_ARG_BOOL = 0x001,
    NB_ARG_INT = 0x002,
    NB_ARG_OBJ = 0x003,
    NB_ARG_KIND_MASK = 0x0FF,
    NB_ARG_REQUIRED = 0x100,
    NB_ARG_KW_ONLY = 0x200,
};
union nb_arg_val_t {
    bool u_bool;
    nb_int_t u_int;
    nb_obj_t u_obj;
    const void *u_rom_obj;
};
struct nb_arg_t {
    uint16_t qst;
    uint16_t flags;
    nb_arg_val_t defval;
};
// Parses pos[0 .. n_pos) and the keyword map kws (may be null) against allowed[0 .. n_allowed)
// into out_vals (one per parameter, in order). Raises TypeError for missing, extra or unknown
// arguments; NB_ARG_INT values convert with nb_obj_get_int.
void nb_arg_parse_all(size_t n_pos, const nb_obj_t *pos, nb_map_t *kws, size_t n_allowed,
                      const nb_arg_t *allowed, nb_arg_val_t *out_vals);
// As nb_arg_parse_all with the n_kw key/value pairs that follow args[0 .. n_pos).
void nb_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const nb_obj_t *args, size_t n_allowed,
                               const nb_arg_t *allowed, nb_arg_val_t *out_vals);

// Validators: each returns its value when valid and raises the named error otherwise.
// i >= min, else ValueError "%q must be >= %d".
nb_int_t nb_arg_validate_int_min(nb_int_t i, nb_int_t min, qstr arg_name);
// min <= i <= max, else ValueError "%q must be %d-%d".
nb_int_t nb_arg_validate_int_range(nb_int_t i, nb_int_t min, nb_int_t max, qstr arg_name);
// min <= i <= max, else IndexError "%q out of range".
nb_int_t nb_arg_validate_index_range(nb_int_t i, nb_int_t min, nb_int_t max, qstr arg_name);
// n == required, else ValueError "%q length must be %d".
size_t nb_arg_validate_length(size_t n, size_t required, qstr arg_name);
// n >= min, else ValueError "%q length must be >= %d".
size_t nb_arg_validate_length_min(size_t n, size_t min, qstr arg_name);
// o's type is exactly type, else TypeError "%q must be of type %q, not %q".
nb_obj_t nb_arg_validate_type(nb_obj_t o, const nb_obj_type_t *type, qstr arg_name);
// None or exactly type, else TypeError "%q must be of type %q or %q, not %q".
nb_obj_t nb_arg_validate_type_or_none(nb_obj_t o, const nb_obj_type_t *type, qstr arg_name);
// o as a machine int (TypeError naming int otherwise).
nb_int_t nb_arg_validate_type_int(nb_obj_t o, qstr arg_name);
// o as a float (TypeError naming float otherwise).
nb_float_t nb_arg_validate_type_float(nb_obj_t o, qstr arg_name);
// null gives default_for_null; the float must be >= 0, else ValueError "%q must be >= %d".
nb_float_t nb_arg_validate_obj_float_non_negative(nb_obj_t o, nb_float_t default_for_null,
                                                  qstr arg_name);
// ValueError "Invalid %q".
[[noreturn]] void nb_arg_error_invalid(qstr arg_name);
// NotImplementedError "keyword argument(s) not implemented - use normal args instead".
[[noreturn]] void nb_arg_error_unimpl_kw(void);

// ---- Method-table operator helpers --------------------------------------------------------------

// Native functions for __getitem__, __setitem__, __delitem__ and __contains__ entries of
// method tables: forward to the subscr slot and to the CONTAINS operator.
struct nb_obj_fun_builtin_fixed_t;
extern const nb_obj_fun_builtin_fixed_t nb_op_getitem_obj;
extern const nb_obj_fun_builtin_fixed_t nb_op_setitem_obj;
extern const nb_obj_fun_builtin_fixed_t nb_op_delitem_obj;
extern const nb_obj_fun_builtin_fixed_t nb_op_contains_obj;

// ---- Type-checked native methods ----------------------------------------------------------------

// A native method looked up on its class (str.upper): calling it checks that the first
// argument is exactly of `type`.
struct nb_obj_checked_fun_t {
    nb_obj_base_t base;
    const nb_obj_type_t *type;
    nb_obj_t fun;
};
extern const nb_obj_type_def_t<1> nb_type_checked_fun;
// A new checked function of type and the native function fun. Raises MemoryError.
nb_obj_t nb_obj_new_checked_fun(const nb_obj_type_t *type, nb_obj_t fun);
