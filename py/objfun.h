#pragma once
// Callable objects: native functions, bytecode functions, closures, bound methods and cells.
//
// Native function objects are read-only records made with the NB_DEFINE_CONST_FUN_OBJ_ macros;
// their call slots check the argument counts against the arity signature (nb_arg_check_num_sig)
// before calling the C function. Bytecode functions, closures, bound methods and cells live on
// the heap; the constructors raise MemoryError and may collect.

#include <cstddef>
#include <cstdint>

#include "py/map.h"
#include "py/obj.h"
#include "py/runtime.h"

struct nb_raw_code_t;
struct nb_module_context_t;

// ---- Native functions ---------------------------------------------------------------------------

typedef nb_obj_t (*nb_fun_0_t)(void);
typedef nb_obj_t (*nb_fun_2_t)(nb_obj_t, nb_obj_t);
typedef nb_obj_t (*nb_fun_3_t)(nb_obj_t, nb_obj_t, nb_obj_t);
typedef nb_obj_t (*nb_fun_var_t)(size_t n_args, const nb_obj_t *args);
typedef nb_obj_t (*nb_fun_kw_t)(size_t n_args, const nb_obj_t *args, nb_map_t *kw_args);

// Fixed arity (0..3 positional arguments, no keywords): one type per arity.
struct nb_obj_fun_builtin_fixed_t {
    nb_obj_base_t base;
    union {
        nb_fun_0_t _0;
        nb_fun_1_t _1;
        nb_fun_2_t _2;
        nb_fun_3_t _3;
    } fun;
};

// Variable arity with its signature word; with the keyword bit the function gets the keyword
// pairs wrapped in a fixed map.
struct nb_obj_fun_builtin_var_t {
    nb_obj_base_t base;
    uint32_t sig;
    union {
        nb_fun_var_t var;
        nb_fun_kw_t kw;
    } fun;
};

// "function" types: call slot; NB_TYPE_FLAG_BINDS_SELF | NB_TYPE_FLAG_BUILTIN_FUN.
extern const nb_obj_type_def_t<1> nb_type_fun_builtin_0;
extern const nb_obj_type_def_t<1> nb_type_fun_builtin_1;
extern const nb_obj_type_def_t<1> nb_type_fun_builtin_2;
extern const nb_obj_type_def_t<1> nb_type_fun_builtin_3;
extern const nb_obj_type_def_t<1> nb_type_fun_builtin_var;

#define NB_DEFINE_CONST_FUN_OBJ_0(OBJ, FUN)                                                        \
    const nb_obj_fun_builtin_fixed_t OBJ = {{&nb_type_fun_builtin_0}, {._0 = FUN}}
#define NB_DEFINE_CONST_FUN_OBJ_1(OBJ, FUN)                                                        \
    const nb_obj_fun_builtin_fixed_t OBJ = {{&nb_type_fun_builtin_1}, {._1 = FUN}}
#define NB_DEFINE_CONST_FUN_OBJ_2(OBJ, FUN)                                                        \
    const nb_obj_fun_builtin_fixed_t OBJ = {{&nb_type_fun_builtin_2}, {._2 = FUN}}
#define NB_DEFINE_CONST_FUN_OBJ_3(OBJ, FUN)                                                        \
    const nb_obj_fun_builtin_fixed_t OBJ = {{&nb_type_fun_builtin_3}, {._3 = FUN}}
// At least N_MIN positional arguments, no keywords.
#define NB_DEFINE_CONST_FUN_OBJ_VAR(OBJ, N_MIN, FUN)                                               \
    const nb_obj_fun_builtin_var_t OBJ = {                                                         \
        {&nb_type_fun_builtin_var}, nb_fun_sig(N_MIN, NB_OBJ_FUN_ARGS_MAX, false), {.var = FUN}}
// N_MIN .. N_MAX positional arguments, no keywords.
#define NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(OBJ, N_MIN, N_MAX, FUN)                                \
    const nb_obj_fun_builtin_var_t OBJ = {                                                         \
        {&nb_type_fun_builtin_var}, nb_fun_sig(N_MIN, N_MAX, false), {.var = FUN}}
// At least N_MIN positional arguments and any keywords.
#define NB_DEFINE_CONST_FUN_OBJ_KW(OBJ, N_MIN, FUN)                                                \
    const nb_obj_fun_builtin_var_t OBJ = {                                                         \
        {&nb_type_fun_builtin_var}, nb_fun_sig(N_MIN, NB_OBJ_FUN_ARGS_MAX, true), {.kw = FUN}}

// ---- Bytecode functions -------------------------------------------------------------------------

// A function made from a compiled code unit. extra_args holds the defaults of the trailing
// positional parameters, then (with keyword-only defaults) their dict.
struct nb_obj_fun_bc_t {
    nb_obj_base_t base;
    const nb_module_context_t *context;
    nb_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    nb_obj_t extra_args[];
};
// "function": print, attr (__name__, __globals__), call; NB_TYPE_FLAG_BINDS_SELF.
extern const nb_obj_type_def_t<3> nb_type_fun_bc;

// A function of the code unit bytecode; def_args is null or {default tuple or null, keyword
// default dict or null}.
nb_obj_t nb_obj_new_fun_bc(const nb_obj_t *def_args, const uint8_t *bytecode,
                           const nb_module_context_t *context, nb_raw_code_t *const *child_table);
// nb_make_function_from_proto_fun and nb_make_closure_from_proto_fun (py/emitglue.h) turn raw
// codes into these.
// The simple name of a bytecode function (or generator wrapper).
qstr nb_obj_fun_get_name(nb_obj_t fun);
// The module globals a bytecode function runs in.
nb_obj_dict_t *nb_obj_fun_bc_get_globals(const nb_obj_fun_bc_t *fun);

// ---- Closures, bound methods, cells -------------------------------------------------------------

struct nb_obj_closure_t {
    nb_obj_base_t base;
    nb_obj_t fun;
    size_t n_closed;
    nb_obj_t closed[];
};
// "closure": print, attr (forwarded to the function), call; NB_TYPE_FLAG_BINDS_SELF.
extern const nb_obj_type_def_t<3> nb_type_closure;
// A closure of fun over cells[0 .. n).
nb_obj_t nb_obj_new_closure(nb_obj_t fun, size_t n, const nb_obj_t *cells);

struct nb_obj_bound_meth_t {
    nb_obj_base_t base;
    nb_obj_t meth;
    nb_obj_t self;
};
// "bound_method": print, call, unary_op (hash), binary_op (equality), attr (forwarded).
extern const nb_obj_type_def_t<5> nb_type_bound_meth;
nb_obj_t nb_obj_new_bound_meth(nb_obj_t meth, nb_obj_t self);
// meth(self, args...): the combined argument array is built on the Python value stack.
nb_obj_t nb_call_method_self_n_kw(nb_obj_t meth, nb_obj_t self, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args);

struct nb_obj_cell_t {
    nb_obj_base_t base;
    nb_obj_t obj; // null while unassigned
};
// Nameless type without slots.
extern const nb_obj_type_def_t<0> nb_type_cell;
// A new cell holding value (null: unassigned).
nb_obj_t nb_obj_new_cell(nb_obj_t value);
inline nb_obj_t nb_obj_cell_get(nb_obj_t cell) {
    return nb_obj_to_ptr<nb_obj_cell_t>(cell)->obj;
}
inline void nb_obj_cell_set(nb_obj_t cell, nb_obj_t value) {
    nb_obj_to_ptr<nb_obj_cell_t>(cell)->obj = value;
}
