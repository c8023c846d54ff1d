#pragma once
// The bytecode emitter: writes one scope's code unit (py/bc.h) in several passes.
//
// Passes (driven by the compiler for each scope): NB_PASS_SCOPE writes nothing; NB_PASS_STACK_SIZE
// tracks the stack depth (recording the scope's maximum) and label offsets, counting every jump
// long; NB_PASS_CODE_SIZE sizes jumps against those offsets and allocates the output block;
// NB_PASS_EMIT writes it and is repeated until no size shrinks (jump relaxation). A jump that has
// become short stays short, so sizes only shrink and labels only move down; the last emit pass
// then sees every offset exactly. After an unconditional transfer nothing is written until the
// next label (dead code), while the stack bookkeeping goes on.
//
// The emitter never raises for the program's faults (the compiler checks operand ranges before
// calling); it raises MemoryError, and RuntimeError "bytecode overflow" at the end of the last
// pass when a jump does not fit its long form.

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/map.h"
#include "py/obj.h"
#include "py/scope.h"

enum nb_pass_kind_t : uint8_t {
    NB_PASS_SCOPE = 1,
    NB_PASS_STACK_SIZE = 2,
    NB_PASS_CODE_SIZE = 3,
    NB_PASS_EMIT = 4,
};

// State shared by every scope of one compilation: the module's name and constant tables being
// built and the children of the scope being emitted.
struct nb_emit_common_t {
    uint8_t pass;
    uint16_t ct_cur_child;    // children counted so far in the current scope
    nb_raw_code_t **children; // the current scope's child table (from the code-size pass)
    nb_map_t qstr_map;        // interned name -> small-int index in the name table
    nb_obj_t *const_obj_list; // constant objects, in index order
    size_t const_obj_len;
    size_t const_obj_alloc;
};

// Kinds of the operations that come in several forms.
enum nb_emit_local_kind_t : uint8_t { NB_EMIT_IDOP_LOCAL_FAST, NB_EMIT_IDOP_LOCAL_DEREF };
enum nb_emit_global_kind_t : uint8_t { NB_EMIT_IDOP_GLOBAL_NAME, NB_EMIT_IDOP_GLOBAL_GLOBAL };
enum nb_emit_attr_kind_t : uint8_t {
    NB_EMIT_ATTR_LOAD,
    NB_EMIT_ATTR_STORE,
    NB_EMIT_ATTR_DELETE,
};
enum nb_emit_subscr_kind_t : uint8_t {
    NB_EMIT_SUBSCR_LOAD,
    NB_EMIT_SUBSCR_STORE,
    NB_EMIT_SUBSCR_DELETE,
};
enum nb_emit_import_kind_t : uint8_t {
    NB_EMIT_IMPORT_NAME,
    NB_EMIT_IMPORT_FROM,
    NB_EMIT_IMPORT_STAR,
};
enum nb_emit_setup_block_kind_t : uint8_t {
    NB_EMIT_SETUP_BLOCK_WITH = 0,
    NB_EMIT_SETUP_BLOCK_EXCEPT = 1,
    NB_EMIT_SETUP_BLOCK_FINALLY = 2,
};
static_assert(unsigned(NB_BC_SETUP_WITH) + NB_EMIT_SETUP_BLOCK_FINALLY == NB_BC_SETUP_FINALLY);
enum nb_emit_build_kind_t : uint8_t {
    NB_EMIT_BUILD_TUPLE,
    NB_EMIT_BUILD_LIST,
    NB_EMIT_BUILD_MAP,
    NB_EMIT_BUILD_SET,
    NB_EMIT_BUILD_SLICE,
};
enum nb_emit_yield_kind_t : uint8_t { NB_EMIT_YIELD_VALUE, NB_EMIT_YIELD_FROM };

// Bit 15 of a break label: the loop is a `for` over an iterator, whose four stack slots a jump
// out of it drops.
constexpr uint16_t NB_EMIT_BREAK_FROM_FOR = 0x8000;

struct emit_t;

// ---- Life cycle -----------------------------------------------------------------------------

// A new emitter writing into the tables of ec. Raises MemoryError.
emit_t *nb_emit_bc_new(nb_emit_common_t *ec);
// Sizes the label table for scopes of up to n labels (labels 0 .. n - 1). Raises MemoryError.
void nb_emit_bc_set_max_num_labels(emit_t *emit, size_t n);
// Frees the emitter and its tables.
void nb_emit_bc_free(emit_t *emit);

// Starts a pass over scope: resets the state and writes the signature, the sizes (code-size and
// emit passes, from the previous pass), the simple name and the argument names. Raises
// MemoryError (the output block is allocated at the end of the code-size pass).
void nb_emit_bc_start_pass(emit_t *emit, nb_pass_kind_t pass, scope_t *scope);
// Ends the pass: appends the cell list, records sizes; after an emit pass returns false when a
// size shrank (the pass must run again), else fills the scope's raw code and returns true.
// Raises RuntimeError "bytecode overflow" or MemoryError.
bool nb_emit_bc_end_pass(emit_t *emit);

// True when the last instruction transferred control unconditionally (code now dead).
bool nb_emit_bc_is_suppressed(const emit_t *emit);
// The current stack depth of the bookkeeping (tests and checks).
int nb_emit_bc_stack_size(const emit_t *emit);

// ---- Module tables ----------------------------------------------------------------------------

// The index of qst in the module's name table, added with the next index on first use (from
// the stack-size pass on). Raises MemoryError.
size_t nb_emit_bc_use_qstr(nb_emit_common_t *ec, qstr qst);
// The index of obj in the constant table: a strictly equal constant is shared (floats' zero
// sign and tuple structure count; 0.0 and -0.0 stay apart). Raises MemoryError; may call __eq__
// of constants, which are never user objects.
size_t nb_emit_bc_use_const_obj(nb_emit_common_t *ec, nb_obj_t obj);

// ---- Bookkeeping ------------------------------------------------------------------------------

// Changes the tracked stack depth by delta without emitting (handler entries, loop ends).
void nb_emit_bc_adjust_stack_size(emit_t *emit, int delta);
// Records that the following code comes from line `line` (a table entry when it increased).
void nb_emit_bc_set_source_line(emit_t *emit, size_t line);
// Places label l here; ends suppression.
void nb_emit_bc_label_assign(emit_t *emit, size_t l);

// ---- Loads, stores, deletes -----------------------------------------------------------------
//
// Each operation writes one instruction (or the short sequence named) unless the code is dead,
// and keeps the stack bookkeeping by the instruction's effect. None raises but MemoryError.

// LOAD_CONST_FALSE / NONE / TRUE for KW_FALSE / KW_NONE / KW_TRUE; Ellipsis for ELLIPSIS.
void nb_emit_bc_load_const_tok(emit_t *emit, unsigned tok);
// The one-byte form for -16 .. 47, else LOAD_CONST_SMALL_INT; v must fit the small-int range.
void nb_emit_bc_load_const_small_int(emit_t *emit, nb_int_t v);
// LOAD_CONST_STRING of the interned string qst.
void nb_emit_bc_load_const_str(emit_t *emit, qstr qst);
// LOAD_CONST_OBJ of obj, shared with strictly equal constants of the module.
void nb_emit_bc_load_const_obj(emit_t *emit, nb_obj_t obj);
// LOAD_NULL.
void nb_emit_bc_load_null(emit_t *emit);
// Fast slot local_num (the one-byte forms below 16) or the cell in it (DEREF).
void nb_emit_bc_load_local(emit_t *emit, size_t local_num, nb_emit_local_kind_t kind);
void nb_emit_bc_store_local(emit_t *emit, size_t local_num, nb_emit_local_kind_t kind);
void nb_emit_bc_delete_local(emit_t *emit, size_t local_num, nb_emit_local_kind_t kind);
// The NAME (module or class level) or GLOBAL forms of the name qst.
void nb_emit_bc_load_global(emit_t *emit, qstr qst, nb_emit_global_kind_t kind);
void nb_emit_bc_store_global(emit_t *emit, qstr qst, nb_emit_global_kind_t kind);
void nb_emit_bc_delete_global(emit_t *emit, qstr qst, nb_emit_global_kind_t kind);
// LOAD_METHOD qst, or LOAD_SUPER_METHOD (super, class and self are on the stack).
void nb_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super);
// LOAD_BUILD_CLASS.
void nb_emit_bc_load_build_class(emit_t *emit);
// LOAD_ATTR / STORE_ATTR qst; delete is LOAD_NULL, ROT_TWO, STORE_ATTR.
void nb_emit_bc_attr(emit_t *emit, qstr qst, nb_emit_attr_kind_t kind);
// LOAD_SUBSCR / STORE_SUBSCR; delete is LOAD_NULL, ROT_THREE, STORE_SUBSCR.
void nb_emit_bc_subscr(emit_t *emit, nb_emit_subscr_kind_t kind);
// IMPORT_NAME / IMPORT_FROM qst, or IMPORT_STAR (qst unused).
void nb_emit_bc_import(emit_t *emit, qstr qst, nb_emit_import_kind_t kind);

// ---- Stack ------------------------------------------------------------------------------------

// The stack instructions of the same names.
void nb_emit_bc_dup_top(emit_t *emit);
void nb_emit_bc_dup_top_two(emit_t *emit);
void nb_emit_bc_pop_top(emit_t *emit);
void nb_emit_bc_rot_two(emit_t *emit);
void nb_emit_bc_rot_three(emit_t *emit);

// ---- Control flow ---------------------------------------------------------------------------

// JUMP to label; the code after it is dead.
void nb_emit_bc_jump(emit_t *emit, size_t label);
// POP_JUMP_IF_TRUE (cond) or POP_JUMP_IF_FALSE to label.
void nb_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label);
// JUMP_IF_TRUE_OR_POP (cond) or JUMP_IF_FALSE_OR_POP to label (forward only).
void nb_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label);
// Leaves depth exception blocks (depth < 128) to label, which may carry NB_EMIT_BREAK_FROM_FOR:
// UNWIND_JUMP, or without blocks a JUMP (after four POP_TOPs out of a for). Code after is dead.
void nb_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t depth);
// SETUP_WITH / SETUP_EXCEPT / SETUP_FINALLY with the handler at label (forward).
void nb_emit_bc_setup_block(emit_t *emit, size_t label, nb_emit_setup_block_kind_t kind);
// LOAD_CONST_NONE, label, WITH_CLEANUP, counting the two-word reason and the call's room.
void nb_emit_bc_with_cleanup(emit_t *emit, size_t label);
// END_FINALLY.
void nb_emit_bc_end_finally(emit_t *emit);
// GET_ITER_STACK (the four-slot iterator) or GET_ITER (an iterator object).
void nb_emit_bc_get_iter(emit_t *emit, bool use_stack);
// FOR_ITER, leaving the loop for label when the iterator is exhausted (forward).
void nb_emit_bc_for_iter(emit_t *emit, size_t label);
// POP_EXCEPT_JUMP to label (forward); the code after it is dead.
void nb_emit_bc_pop_except_jump(emit_t *emit, size_t label);
// RETURN_VALUE; the code after it is dead.
void nb_emit_bc_return_value(emit_t *emit);
// n_args 0: RAISE_LAST, 1: RAISE_OBJ, 2: RAISE_FROM; the code after it is dead.
void nb_emit_bc_raise_varargs(emit_t *emit, size_t n_args);
// YIELD_VALUE or YIELD_FROM; marks the scope a generator (in every pass, the scope pass too).
void nb_emit_bc_yield(emit_t *emit, nb_emit_yield_kind_t kind);

// ---- Operators and builders -----------------------------------------------------------------

// UNARY_OP_MULTI of op, among NB_UNARY_OP_POSITIVE .. NB_UNARY_OP_NOT.
void nb_emit_bc_unary_op(emit_t *emit, nb_unary_op_t op);
// BINARY_OP_MULTI of op (0 .. NB_BINARY_OP_POWER); NB_BINARY_OP_NOT_IN and _IS_NOT become IN
// and IS followed by UNARY_OP NOT.
void nb_emit_bc_binary_op(emit_t *emit, nb_binary_op_t op);
// BUILD_TUPLE / LIST / MAP (room for n_args) / SET / SLICE (n_args 2 or 3).
void nb_emit_bc_build(emit_t *emit, size_t n_args, nb_emit_build_kind_t kind);
// STORE_MAP.
void nb_emit_bc_store_map(emit_t *emit);
// Stores into the collection of a comprehension of scope kind; collection_stack_index counts the
// words from the value on top down to the collection (a dict's key adds one itself).
void nb_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index);
// UNPACK_SEQUENCE of n_args values.
void nb_emit_bc_unpack_sequence(emit_t *emit, size_t n_args);
// UNPACK_EX with n_left values before the starred target and n_right after (both below 256).
void nb_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right);

// ---- Functions and calls ----------------------------------------------------------------------

// The function of the child scope (it takes the next child number); the _DEFARGS form pops the
// defaults when either count is set.
void nb_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults,
                              size_t n_kw_defaults);
// The closure of the child scope over the n_closed_over (< 256) cells on the stack.
void nb_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over,
                             size_t n_pos_defaults, size_t n_kw_defaults);
// CALL_FUNCTION / CALL_METHOD with n_positional values and n_keyword pairs (both below 256);
// star_flags non-zero selects the _VAR_KW form (the star bitmap is then on top).
void nb_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword,
                              unsigned star_flags);
void nb_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword,
                            unsigned star_flags);
