#pragma once
// What the parts of the compiler share (py/compile*.cpp only): the compiler state, the node
// dispatch, name operations, labels, errors, and the compile functions of the rules.
//
// The compiler walks the tree once per pass with identical decisions in every pass (the same
// labels, children and names in the same order); only the emitter's output differs. Errors are
// recorded, not raised: the first SyntaxError is kept, the rest of the pass still runs so that
// every pass sees the same tree, and the driver raises it at the end.

#include <cstddef>
#include <cstdint>

#include "py/compile.h"
#include "py/emitbc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/scope.h"

// Label value meaning "not inside a loop".
constexpr uint16_t COMPILE_NO_LABEL = 0xffff;

enum assign_kind_t : uint8_t {
    ASSIGN_STORE = 0,
    ASSIGN_AUG_LOAD = 1,
    ASSIGN_AUG_STORE = 2,
};

struct compiler_t {
    uint8_t is_repl;
    uint8_t pass; // nb_pass_kind_t
    uint8_t have_star;
    nb_obj_t compile_error; // the first SyntaxError, or null
    size_t compile_error_line;
    size_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;
    uint16_t break_label; // may carry NB_EMIT_BREAK_FROM_FOR
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;
    scope_t *scope_head;
    scope_t *scope_cur;
    emit_t *emit;
    nb_emit_common_t emit_common;
};

// ---- Shared helpers (compile.cpp) -----------------------------------------------------------

// Records msg as the SyntaxError unless one is recorded; the line is pn's when it is a node.
void compile_syntax_error(compiler_t *comp, nb_parse_node_t pn, nb_rom_error_text_t msg);
// The next label of the current scope.
size_t comp_next_label(compiler_t *comp);
// One more / one fewer open exception block (try, with, finally); tracks the scope's maximum.
void compile_increase_except_level(compiler_t *comp);
void compile_decrease_except_level(compiler_t *comp);
// Compiles any node by its kind (leaves directly, interior nodes by rule). Checks the machine
// stack.
void compile_node(compiler_t *comp, nb_parse_node_t pn);
// Compiles every child of pns in order.
void compile_generic_all_nodes(compiler_t *comp, nb_parse_node_struct_t *pns);
// Loads, stores and deletes of a name by its kind in the current scope (recording it in the
// scope pass).
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
// A new scope for pn, a child of the current one, appended to the list of all scopes.
scope_t *compile_scope_new_and_link(compiler_t *comp, scope_kind_t kind, nb_parse_node_t pn,
                                    uint16_t emit_options);
// The scope stored in a node's blank slot in the scope pass.
inline scope_t *compile_scope_from_slot(nb_parse_node_t slot) {
    return reinterpret_cast<scope_t *>(slot);
}
// The interned name of an identifier leaf.
inline qstr compile_leaf_qstr(nb_parse_node_t pn) {
    return qstr(nb_parse_node_leaf_arg(pn));
}
// True when pns (testlist_comp, dictorsetmaker, argument) is an element and its comp_for.
inline bool compile_node_is_comprehension(const nb_parse_node_struct_t *pns) {
    return nb_parse_node_struct_num_nodes(pns) == 2 &&
           nb_parse_node_is_struct_kind(pns->nodes[1], RULE_comp_for);
}
// The current scope's kind is a function or lambda.
inline bool compile_in_function(const compiler_t *comp) {
    return comp->scope_cur->kind == SCOPE_FUNCTION || comp->scope_cur->kind == SCOPE_LAMBDA;
}

// ---- Definitions, scopes, comprehensions (compile_def.cpp) ---------------------------------

// The body code of a scope of each kind for the current pass.
void compile_scope_body(compiler_t *comp, scope_t *scope);
// A comprehension or generator expression: pns has the element and the comp_for.
void compile_comprehension(compiler_t *comp, nb_parse_node_struct_t *pns, scope_kind_t kind);
// Pushes the function (or closure) of this_scope with the given defaults already on the stack.
void compile_close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                      size_t n_kw_defaults);
// Pushes the function of the funcdef pns (defaults, closure); returns its name. is_async marks
// the new scope a coroutine.
qstr compile_funcdef_helper(compiler_t *comp, nb_parse_node_struct_t *pns, uint16_t emit_options,
                            bool is_async);
// Scope pass of `name := value` inside a comprehension: the name binds in the nearest enclosing
// scope that is no comprehension.
void compile_declare_namedexpr_in_comprehension(compiler_t *comp, nb_parse_node_t pn, qstr qst);
// True for the comprehension and generator-expression scope kinds.
inline bool compile_scope_is_comprehension(const scope_t *scope) {
    return scope->kind >= SCOPE_LIST_COMP && scope->kind <= SCOPE_GEN_EXPR;
}

// ---- Statements (compile_stmt.cpp) ----------------------------------------------------------

// Assigns the value on top of the stack to the target pn.
void c_assign(compiler_t *comp, nb_parse_node_t pn, assign_kind_t kind);
// The await sequence on the object on top: LOAD_METHOD method, CALL_METHOD 0, yield from.
void compile_await_object_method(compiler_t *comp, qstr method);

// ---- Expressions (compile_expr.cpp) ---------------------------------------------------------

// Jumps to label when pn's truth equals jump_if, else falls through.
void c_if_cond(compiler_t *comp, nb_parse_node_t pn, bool jump_if, size_t label);
// The call of the argument list pn_arglist (null: no arguments) with n_positional_extra
// positional values already pushed; a method call when is_method_call.
void compile_trailer_paren_helper(compiler_t *comp, nb_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
// GET_ITER, LOAD_CONST_NONE, YIELD_FROM (yield from the iterable on top).
void compile_yield_from(compiler_t *comp);
// The atom pn_atom followed by its first n_trailers trailers: attribute, subscript and call
// trailers, method calls, and the super() and OrderedDict({...}) rewrites.
void compile_atom_with_trailers(compiler_t *comp, nb_parse_node_t pn_atom,
                                nb_parse_node_t *trailers, size_t n_trailers);

// ---- Compile functions of the rules -------------------------------------------------------------

// The dispatch table's entries (py/compile.cpp): each compiles an interior node pns of its rule
// in the current pass, recording errors as compile_syntax_error does.
typedef void (*compile_function_t)(compiler_t *comp, nb_parse_node_struct_t *pns);

// Definitions and declarations (compile_def.cpp).
void compile_decorated(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_funcdef(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_global_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_nonlocal_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);

// Statements (compile_stmt.cpp).
void compile_expr_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_del_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_break_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_continue_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_return_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_yield_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_raise_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_assert_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_async_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_if_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_while_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_for_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_try_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_with_stmt(compiler_t *comp, nb_parse_node_struct_t *pns);

// Expressions (compile_expr.cpp).
void compile_namedexpr(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_test_if_expr(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_or_and_test(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_not_test_2(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_comparison(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_star_expr(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_binary_op(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_term(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_factor_2(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_power(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_atom_expr_await(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_atom_expr_normal(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_trailer_paren(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_trailer_bracket(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_trailer_period(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_atom_paren(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_atom_bracket(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_atom_brace(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_dictorsetmaker_item(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_subscript_2(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_subscript_3(compiler_t *comp, nb_parse_node_struct_t *pns);
void compile_yield_expr(compiler_t *comp, nb_parse_node_struct_t *pns);
