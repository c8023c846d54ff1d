#pragma once
// Scopes of a compilation (one per code unit) and the names each of them knows.
//
// Scopes and their name arrays live on the collected heap for one nb_compile call only. The
// name array moves when it grows: never keep an id_info_t pointer across a scope_find_or_add_id
// on the same scope.

#include <cstddef>
#include <cstdint>

#include "py/emitglue.h"
#include "py/parse.h"
#include "py/qstr.h"

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 1,
    ID_FLAG_IS_STAR_PARAM = 2,
    ID_FLAG_IS_DBL_STAR_PARAM = 4,
};

// Scope flags; also stored (masked with 0x1f) in the code unit's signature.
enum : uint16_t {
    NB_SCOPE_FLAG_GENERATOR = 0x01,
    NB_SCOPE_FLAG_VARKEYWORDS = 0x02,
    NB_SCOPE_FLAG_VARARGS = 0x04,
    NB_SCOPE_FLAG_DEFKWARGS = 0x08,
    NB_SCOPE_FLAG_ASYNC = 0x10,
};

enum : uint16_t {
    NB_EMIT_OPT_NONE = 0,
    NB_EMIT_OPT_BYTECODE = 1,
};

struct id_info_t {
    uint8_t kind;  // id_info_kind_t
    uint8_t flags; // ID_FLAG_*
    uint16_t local_num;
    qstr qst;
};

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;
    scope_t *next; // all scopes of the compilation in discovery order
    nb_parse_node_t pn;
    nb_raw_code_t *raw_code;
    uint16_t simple_name;
    uint16_t scope_flags;
    uint16_t emit_options;
    uint16_t num_pos_args; // after numbering: including the free variables passed first
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t num_free; // free variables (the first local slots), set by scope_number_locals
    uint16_t stack_size;
    uint16_t exc_stack_size;
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

// A new scope of kind for the node pn with a reserved raw code and room for 4 names; its simple
// name is the definition's name for functions and classes, a fixed name otherwise. Not linked
// into any list. Raises MemoryError.
scope_t *scope_new(scope_kind_t kind, nb_parse_node_t pn, uint16_t emit_options);
// Frees the scope record and its name array (the raw code stays: it belongs to the result).
void scope_free(scope_t *scope);

// The entry of qst in scope, or null.
id_info_t *scope_find(scope_t *scope, qstr qst);
// The entry of qst, added with kind (and no flags) when absent; *added tells which. Raises
// MemoryError (also past 65535 names in one scope).
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added);
// The entry of qst in the module scope at the root of scope's chain, or null.
id_info_t *scope_find_global(scope_t *scope, qstr qst);

// Closes over the still-GLOBAL_IMPLICIT name id of scope: when an enclosing function-like scope
// (not the module) binds it, it becomes FREE here and CELL or FREE along the way out. Raises
// MemoryError.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// Numbers the locals after the scope pass: the star parameter after the keyword-only ones,
// parameters and locals, then cells, then the free variables first (shifting the rest). Sets
// num_locals, num_free and adds num_free to num_pos_args. Returns false when a cell's slot does
// not fit the cell list's byte (the caller reports it).
bool scope_number_locals(scope_t *scope);
