#pragma once
// Compiled code units (raw codes) and the module context their code refers to.
//
// The compiler (py/compile.cpp) and the .nbc loader produce raw codes; function objects
// (py/objfun.cpp) turn them into callables. A raw code is created reserved when its scope is
// discovered and filled once that scope's code is final. Everything here lives on the collected
// heap and is reachable from the function objects made from it.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// Builds that write .nbc files (the cross-compiler) also keep each raw code's child count.
#ifndef NB_PERSISTENT_CODE_SAVE
#define NB_PERSISTENT_CODE_SAVE 0
#endif

enum nb_raw_code_kind_t : uint8_t {
    NB_CODE_UNUSED = 0,
    NB_CODE_RESERVED = 1, // created, not filled yet
    NB_CODE_BYTECODE = 2,
    NB_CODE_NATIVE_PY = 3, // native kinds are never produced or accepted here
    NB_CODE_NATIVE_VIPER = 4,
    NB_CODE_NATIVE_ASM = 5,
};

// A compiled code unit. proto_fun_indicator is 0 in every raw code, which tells a raw code apart
// from a bare code unit where either may stand (a code unit's first two bytes are never both 0).
// fun_data_len costs nothing: the record fills one 16-byte heap block either way.
struct nb_raw_code_t {
    uint16_t proto_fun_indicator;
    uint8_t kind; // nb_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;  // the code unit (py/bc.h), raw heap memory
    nb_raw_code_t **children; // indexed by the child numbers of MAKE_FUNCTION / MAKE_CLOSURE
    uint32_t fun_data_len;    // bytes of fun_data
#if NB_PERSISTENT_CODE_SAVE
    uint16_t n_children;
#endif
};

// A name-table entry: an interned-string id (ids stay below 2^16).
typedef uint16_t qstr_short_t;

// The tables that all code units of one module share: instructions refer to names and constants
// by index into them. Entry 0 of the name table is the source file name.
struct nb_module_constants_t {
    qstr_short_t *qstr_table;
    nb_obj_t *obj_table;
};

// A module's context: the module object (its globals are the code's globals) and its tables.
struct nb_module_context_t {
    nb_obj_module_t module;
    nb_module_constants_t constants;
};

// A new raw code, kind NB_CODE_RESERVED, everything else zero. Raises MemoryError.
nb_raw_code_t *nb_emit_glue_new_raw_code(void);

// Fills rc with a final code unit of len bytes: kind bytecode, generator and async flags from
// scope_flags (NB_SCOPE_FLAG_GENERATOR 0x01, NB_SCOPE_FLAG_ASYNC 0x10), code and children (both
// owned by rc from now on; n_children is kept by builds that save code).
void nb_emit_glue_assign_bytecode(nb_raw_code_t *rc, const uint8_t *code, size_t len,
                                  nb_raw_code_t **children, size_t n_children,
                                  uint16_t scope_flags);

// The number of children rc's instructions refer to (one more than the highest child number of
// its MAKE_FUNCTION / MAKE_CLOSURE instructions); what a writer of .nbc files saves.
size_t nb_emit_glue_count_children(const nb_raw_code_t *rc);

// ---- Made into callables by the function objects (py/objfun.cpp) -----------------------------

// A function from rc (kind bytecode) running in context; def_args is null or points at (default
// tuple or null, keyword-default dict or null). Async code gives a coroutine-wrapper function,
// generator code a generator wrapper, anything else a plain function. Raises MemoryError.
nb_obj_t nb_make_function_from_proto_fun(const nb_raw_code_t *rc,
                                         const nb_module_context_t *context,
                                         const nb_obj_t *def_args);
// A closure of rc over cells: n_closed_over low 8 bits = cell count; bit 8 set when args begins
// with the default tuple and dict (as for nb_make_function_from_proto_fun). Raises MemoryError.
nb_obj_t nb_make_closure_from_proto_fun(const nb_raw_code_t *rc, const nb_module_context_t *context,
                                        size_t n_closed_over, const nb_obj_t *args);
