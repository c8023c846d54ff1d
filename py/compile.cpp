// The compiler's driver: the passes over all scopes, the node dispatch, names, labels, errors
// and the module's tables.

#include <cstring>

#include "py/compile_internal.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Errors, labels, except levels -------------------------------------------------------------

void compile_syntax_error(compiler_t *comp, nb_parse_node_t pn, nb_rom_error_text_t msg) {
    // The first error is kept and later ones are dropped, because compilation goes on for a while
    // after it. Nothing is raised here: nb_compile_to_raw_code raises the stored exception once it
    // has released its memory.
    if (comp->compile_error != NB_OBJ_NULL) {
        return;
    }
    comp->compile_error = nb_obj_new_exception_msg(&nb_type_SyntaxError, msg);
    // A leaf node has no line, so the line stays 0. compile_generic_all_nodes then fills it in
    // from the child it was compiling, or at the latest the driver does from the scope's node.
    if (nb_parse_node_is_struct(pn)) {
        comp->compile_error_line = nb_parse_node_struct(pn)->source_line;
    }
}

size_t comp_next_label(compiler_t *comp) {
    // compile_scope_pass restarts the numbers at 0 for each pass, so a construct gets the same
    // label in every pass only if labels are requested in the same order each time.
    size_t label = comp->next_label++;
    // Labels travel in 16 bits with bit 15 marking a break out of a `for`.
    if (label >= 0x7fff) {
        // The number is returned all the same and the caller carries on; the driver stops when it
        // next tests compile_error. Labels 0 to 32766 are accepted, 32767 is the first one
        // refused.
        compile_syntax_error(comp, comp->scope_cur->pn, NB_ERROR_TEXT("function too big"));
    }
    return label;
}

void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level = uint16_t(comp->cur_except_level + 1);
    // exc_stack_size keeps the deepest level reached. Two nested levels take the counter to 1, 2
    // and back to 0, and leave the size at 2.
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) {
    // Must be paired with an increase: compile_scope_pass does not reset the counter, and a
    // decrease at 0 would wrap it to 65535.
    comp->cur_except_level = uint16_t(comp->cur_except_level - 1);
}

// ---- Names
// ---------------------------------------------------------------------------------------

// The name's entry in a pass after the scope pass (the scope pass recorded every use).
static const id_info_t *compile_find_id(compiler_t *comp, qstr qst) {
    return scope_find(comp->scope_cur, qst);
}

// Fast locals are used where slots exist: a class body has none but a needed __class__ cell.
static bool compile_id_is_fast(compiler_t *comp, const id_info_t *id) {
    return id->kind == ID_INFO_KIND_LOCAL && comp->scope_cur->kind != SCOPE_CLASS;
}

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == NB_PASS_SCOPE) {
        bool added;
        // A read only notes the name, since a store further down can still make it local: in a
        // function, reading x and then assigning x = 1 makes both uses local. An entry that exists
        // already keeps its kind.
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
        return;
    }
    const id_info_t *id = compile_find_id(comp, qst);
    // The kinds are tried from slot to cell to declared global, and whatever is left is looked up
    // by name. A local of a class body fails this first test and so also ends in the by-name form.
    if (id != nullptr && compile_id_is_fast(comp, id)) {
        nb_emit_bc_load_local(comp->emit, id->local_num, NB_EMIT_IDOP_LOCAL_FAST);
    } else if (id != nullptr && (id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE)) {
        nb_emit_bc_load_local(comp->emit, id->local_num, NB_EMIT_IDOP_LOCAL_DEREF);
    } else if (id != nullptr && id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
        nb_emit_bc_load_global(comp->emit, qst, NB_EMIT_IDOP_GLOBAL_GLOBAL);
    } else {
        nb_emit_bc_load_global(comp->emit, qst, NB_EMIT_IDOP_GLOBAL_NAME);
    }
}

// A store or delete in the scope pass: the name becomes bound in this scope unless declared.
static void compile_record_binding(compiler_t *comp, qstr qst) {
    bool added;
    id_info_t *id =
        scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_GLOBAL_IMPLICIT, &added);
    // Other kinds stay untouched, so a name declared global is not turned into a local by a later
    // assignment.
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        scope_kind_t k = comp->scope_cur->kind;
        // Module and class names have no slots. Marking them as assigned also keeps them out of
        // the driver's search of the enclosing scopes, which takes only names that are still
        // GLOBAL_IMPLICIT.
        id->kind = (k == SCOPE_MODULE || k == SCOPE_CLASS) ? ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED
                                                           : ID_INFO_KIND_LOCAL;
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == NB_PASS_SCOPE) {
        compile_record_binding(comp, qst);
        return;
    }
    const id_info_t *id = compile_find_id(comp, qst);
    if (id != nullptr && compile_id_is_fast(comp, id)) {
        nb_emit_bc_store_local(comp->emit, id->local_num, NB_EMIT_IDOP_LOCAL_FAST);
    } else if (id != nullptr && (id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE)) {
        nb_emit_bc_store_local(comp->emit, id->local_num, NB_EMIT_IDOP_LOCAL_DEREF);
    } else if (id != nullptr && id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
        nb_emit_bc_store_global(comp->emit, qst, NB_EMIT_IDOP_GLOBAL_GLOBAL);
    } else {
        nb_emit_bc_store_global(comp->emit, qst, NB_EMIT_IDOP_GLOBAL_NAME);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == NB_PASS_SCOPE) {
        // A delete counts as a binding, so a function that only deletes x treats x as its own
        // local.
        compile_record_binding(comp, qst);
        return;
    }
    const id_info_t *id = compile_find_id(comp, qst);
    if (id != nullptr && compile_id_is_fast(comp, id)) {
        nb_emit_bc_delete_local(comp->emit, id->local_num, NB_EMIT_IDOP_LOCAL_FAST);
    } else if (id != nullptr && (id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE)) {
        nb_emit_bc_delete_local(comp->emit, id->local_num, NB_EMIT_IDOP_LOCAL_DEREF);
    } else if (id != nullptr && id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
        nb_emit_bc_delete_global(comp->emit, qst, NB_EMIT_IDOP_GLOBAL_GLOBAL);
    } else {
        nb_emit_bc_delete_global(comp->emit, qst, NB_EMIT_IDOP_GLOBAL_NAME);
    }
}

scope_t *compile_scope_new_and_link(compiler_t *comp, scope_kind_t kind, nb_parse_node_t pn,
                                    uint16_t emit_options) {
    scope_t *scope = scope_new(kind, pn, emit_options);
    // The scope being compiled becomes the parent; for the module scope that is null, as no scope
    // is current yet.
    scope->parent = comp->scope_cur;
    scope_t **tail = &comp->scope_head;
    // New scopes go to the end because the driver walks this list while it grows. Each scope
    // therefore gets its pass after its parent's, and within the same loop.
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = scope;
    return scope;
}

// ---- Dispatch
// --------------------------------------------------------------------------------------

void compile_generic_all_nodes(compiler_t *comp, nb_parse_node_struct_t *pns) {
    size_t n = nb_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        // Remembering the state before the child lets only the list in which the error arose
        // supply a missing line. The innermost list does so first, and the lists around it then
        // see an error that already has a line.
        bool had_error = comp->compile_error != NB_OBJ_NULL;
        compile_node(comp, pns->nodes[i]);
        if (!had_error && comp->compile_error != NB_OBJ_NULL && comp->compile_error_line == 0 &&
            nb_parse_node_is_struct(pns->nodes[i])) {
            comp->compile_error_line = nb_parse_node_struct(pns->nodes[i])->source_line;
        }
    }
}

// testlist, testlist_star_expr, subscriptlist: a tuple of the children.
static void compile_generic_tuple(compiler_t *comp, nb_parse_node_struct_t *pns) {
    size_t n = nb_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
    }
    nb_emit_bc_build(comp->emit, n, NB_EMIT_BUILD_TUPLE);
}

// Indexed by rule number, so the rows must stand in the order of the RULE_ constants.
// RULE_const_object and the rules after it have no row; compile_node handles them itself.
static const compile_function_t compile_function_table[RULE_const_object] = {
    compile_generic_all_nodes,   // file_input
    compile_generic_all_nodes,   // file_input_2
    compile_decorated,           // decorated
    compile_funcdef,             // funcdef
    compile_generic_all_nodes,   // simple_stmt_2
    compile_expr_stmt,           // expr_stmt
    compile_generic_tuple,       // testlist_star_expr
    compile_del_stmt,            // del_stmt
    compile_generic_all_nodes,   // pass_stmt
    compile_break_stmt,          // break_stmt
    compile_continue_stmt,       // continue_stmt
    compile_return_stmt,         // return_stmt
    compile_yield_stmt,          // yield_stmt
    compile_raise_stmt,          // raise_stmt
    compile_import_name,         // import_name
    compile_import_from,         // import_from
    compile_global_stmt,         // global_stmt
    compile_nonlocal_stmt,       // nonlocal_stmt
    compile_assert_stmt,         // assert_stmt
    compile_async_stmt,          // async_stmt
    compile_if_stmt,             // if_stmt
    compile_while_stmt,          // while_stmt
    compile_for_stmt,            // for_stmt
    compile_try_stmt,            // try_stmt
    compile_with_stmt,           // with_stmt
    compile_generic_all_nodes,   // suite_block_stmts
    compile_namedexpr,           // namedexpr_test
    compile_test_if_expr,        // test_if_expr
    compile_lambdef,             // lambdef
    compile_lambdef,             // lambdef_nocond
    compile_or_and_test,         // or_test
    compile_or_and_test,         // and_test
    compile_not_test_2,          // not_test_2
    compile_comparison,          // comparison
    compile_star_expr,           // star_expr
    compile_binary_op,           // expr
    compile_binary_op,           // xor_expr
    compile_binary_op,           // and_expr
    compile_term,                // shift_expr
    compile_term,                // arith_expr
    compile_term,                // term
    compile_factor_2,            // factor_2
    compile_power,               // power
    compile_atom_expr_await,     // atom_expr_await
    compile_atom_expr_normal,    // atom_expr_normal
    compile_atom_paren,          // atom_paren
    compile_atom_bracket,        // atom_bracket
    compile_atom_brace,          // atom_brace
    compile_trailer_paren,       // trailer_paren
    compile_trailer_bracket,     // trailer_bracket
    compile_trailer_period,      // trailer_period
    compile_generic_tuple,       // subscriptlist
    compile_subscript_2,         // subscript_2
    compile_subscript_3,         // subscript_3
    compile_generic_tuple,       // testlist
    compile_dictorsetmaker_item, // dictorsetmaker_item
    compile_classdef,            // classdef
    compile_yield_expr,          // yield_expr
};
// Adding or removing a rule ahead of one of these shifts its number and stops the build until the
// table is brought into line. The checks cover the constants, not the order of the rows.
static_assert(RULE_yield_expr == 57 && RULE_classdef == 56 && RULE_testlist == 54);
static_assert(RULE_decorated == 2 && RULE_if_stmt == 20 && RULE_suite_block_stmts == 25);

void compile_node(compiler_t *comp, nb_parse_node_t pn) {
    // Nesting in the source becomes recursion here: bound it by the machine stack.
    nb_cstack_check();
    // A null node stands for an absent optional part and emits nothing, so handlers can pass on
    // their children without testing them.
    if (nb_parse_node_is_null(pn)) {
        return;
    }
    emit_t *emit = comp->emit;
    if (nb_parse_node_is_small_int(pn)) {
        nb_emit_bc_load_const_small_int(emit, nb_parse_node_leaf_small_int(pn));
    } else if (nb_parse_node_is_id(pn)) {
        compile_load_id(comp, compile_leaf_qstr(pn));
    } else if (nb_parse_node_is_string(pn)) {
        nb_emit_bc_load_const_str(emit, compile_leaf_qstr(pn));
    } else if (nb_parse_node_is_token(pn)) {
        unsigned tok = unsigned(nb_parse_node_leaf_arg(pn));
        if (tok == NB_TOKEN_ELLIPSIS || tok == NB_TOKEN_KW_FALSE || tok == NB_TOKEN_KW_NONE ||
            tok == NB_TOKEN_KW_TRUE) {
            nb_emit_bc_load_const_tok(emit, tok);
        }
        // NEWLINE (an empty file or line) emits nothing.
    } else {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        // Set before the handler runs, so that the code it emits is attributed to this node's
        // line. Leaves carry no line and leave the setting alone.
        nb_emit_bc_set_source_line(emit, pns->source_line);
        unsigned rule = nb_parse_node_struct_kind(pns);
        if (rule < RULE_const_object) {
            compile_function_table[rule](comp, pns);
        } else if (rule == RULE_const_object) {
            // The child slot holds the object itself and not a parse node, so it must not go
            // through compile_node, which would misread its bits.
            nb_emit_bc_load_const_obj(emit, nb_obj_t(pns->nodes[0]));
        } else {
            compile_syntax_error(comp, pn, NB_ERROR_TEXT("invalid syntax"));
        }
    }
}

// ---- Passes
// ------------------------------------------------------------------------------------------

// Runs one pass of scope; false when an emit pass must run again.
static bool compile_scope_pass(compiler_t *comp, scope_t *scope, nb_pass_kind_t pass) {
    comp->pass = pass;
    comp->next_label = 0;
    comp->scope_cur = scope;
    nb_emit_common_t *ec = &comp->emit_common;
    ec->pass = pass;
    // The array gets its size from the count that this scope's stack size pass left in
    // ct_cur_child, so it must be allocated before the counter is cleared below. The emit passes
    // reuse the same array.
    if (pass == NB_PASS_CODE_SIZE) {
        ec->children = ec->ct_cur_child > 0 ? m_new<nb_raw_code_t *>(ec->ct_cur_child) : nullptr;
    }
    ec->ct_cur_child = 0;
    // Cleared in the first pass only, so the exception depth found there is still known when the
    // later passes run.
    if (pass == NB_PASS_SCOPE) {
        scope->stack_size = 0;
        scope->exc_stack_size = 0;
    }
    nb_emit_bc_start_pass(comp->emit, pass, scope);
    compile_scope_body(comp, scope);
    return nb_emit_bc_end_pass(comp->emit);
}

// The name and constant tables of the module, in one block.
static void compile_build_module_tables(compiler_t *comp, nb_module_context_t *context) {
    nb_emit_common_t *ec = &comp->emit_common;
    size_t n_qstr = ec->qstr_map.used;
    // Rounds the name table up to a whole number of objects, so that the object table behind it is
    // aligned. With 2-byte names and 4-byte objects, three names take 6 bytes, and (6 + 3) & ~3
    // gives 8.
    size_t qstr_bytes =
        (n_qstr * sizeof(qstr_short_t) + sizeof(nb_obj_t) - 1) & ~(sizeof(nb_obj_t) - 1);
    uint8_t *block =
        m_new<uint8_t>(m_size_add(qstr_bytes, m_size_mul(ec->const_obj_len, sizeof(nb_obj_t))));
    qstr_short_t *qstr_table = reinterpret_cast<qstr_short_t *>(block);
    // The walk covers alloc slots and not just used ones, as filled slots can lie anywhere in the
    // hash table. Each value is the index that the bytecode uses for the name, so it decides the
    // place in the table.
    for (size_t i = 0; i < ec->qstr_map.alloc; ++i) {
        const nb_map_elem_t *elem = &ec->qstr_map.table[i];
        if (nb_map_slot_is_filled(elem->key)) {
            qstr_table[nb_obj_small_int_value(elem->value)] =
                qstr_short_t(nb_obj_qstr_value(elem->key));
        }
    }
    nb_obj_t *obj_table = reinterpret_cast<nb_obj_t *>(block + qstr_bytes);
    // With no constants the list may be null, which memcpy does not allow even for a length of 0.
    if (ec->const_obj_len > 0) {
        memcpy(obj_table, ec->const_obj_list, ec->const_obj_len * sizeof(nb_obj_t));
    }
    context->constants.qstr_table = qstr_table;
    context->constants.obj_table = obj_table;
}

nb_raw_code_t *nb_compile_to_raw_code(nb_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      nb_module_context_t *context) {
    compiler_t comp;
    // The passes rely on zero bytes meaning no error, no current scope and an unknown error line.
    // The two labels below need a value of their own, because 0 is a real label.
    memset(&comp, 0, sizeof(comp));
    comp.is_repl = is_repl;
    comp.break_label = COMPILE_NO_LABEL;
    comp.continue_label = COMPILE_NO_LABEL;
    nb_map_init(&comp.emit_common.qstr_map, 0);
    nb_emit_bc_use_qstr(&comp.emit_common, source_file); // always index 0

    scope_t *module_scope =
        compile_scope_new_and_link(&comp, SCOPE_MODULE, tree->root, NB_EMIT_OPT_NONE);
    comp.emit = nb_emit_bc_new(&comp.emit_common);

    // Pass 1 discovers the scopes (appended as they are found, so visited too) and classifies
    // every name; then free names are resolved against the enclosing scopes.
    size_t max_num_labels = 0;
    for (scope_t *s = comp.scope_head; s != nullptr && comp.compile_error == NB_OBJ_NULL;
         s = s->next) {
        compile_scope_pass(&comp, s, NB_PASS_SCOPE);
        // The enclosing scopes stand earlier in the list and have finished their pass, so all
        // their bindings are known. A nested function can thus use a name that its parent assigns
        // only after the def.
        for (size_t i = 0; i < s->id_info_len; ++i) {
            if (s->id_info[i].kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                scope_check_to_close_over(s, &s->id_info[i]);
            }
        }
        // One label limit serves all scopes: with 3, 10 and 5 labels in three scopes it becomes
        // 10.
        if (comp.next_label > max_num_labels) {
            max_num_labels = comp.next_label;
        }
    }
    if (comp.compile_error == NB_OBJ_NULL) {
        // Numbering waits until every scope has been resolved, because closing over a name
        // involves the scopes around it as well.
        for (scope_t *s = comp.scope_head; s != nullptr; s = s->next) {
            if (!scope_number_locals(s)) {
                // Pass 1 left scope_cur at the last scope; the traceback below takes its name and
                // line from this field.
                comp.scope_cur = s;
                compile_syntax_error(&comp, s->pn, NB_ERROR_TEXT("too many locals for a closure"));
                break;
            }
        }
    }
    if (comp.compile_error == NB_OBJ_NULL) {
        nb_emit_bc_set_max_num_labels(comp.emit, max_num_labels);
        for (scope_t *s = comp.scope_head; s != nullptr && comp.compile_error == NB_OBJ_NULL;
             s = s->next) {
            compile_scope_pass(&comp, s, NB_PASS_STACK_SIZE);
            if (comp.compile_error != NB_OBJ_NULL) {
                break;
            }
            compile_scope_pass(&comp, s, NB_PASS_CODE_SIZE);
            // The emit pass runs inside the condition and repeats until it reports that it is
            // final. The error test comes first, so a failure in the code size pass or in an emit
            // pass ends the loop.
            while (comp.compile_error == NB_OBJ_NULL &&
                   !compile_scope_pass(&comp, s, NB_PASS_EMIT)) {
            }
        }
    }

    // Fetched now because the scope that holds the pointer is freed below, while the raw code is
    // returned to the caller.
    nb_raw_code_t *rc = module_scope->raw_code;
    if (comp.compile_error != NB_OBJ_NULL) {
        // The last resort for an error without a line is the start of its scope. This must happen
        // before the parse tree is cleared, as the line is read from a node.
        if (comp.compile_error_line == 0 && nb_parse_node_is_struct(comp.scope_cur->pn)) {
            comp.compile_error_line = nb_parse_node_struct(comp.scope_cur->pn)->source_line;
        }
        nb_obj_exception_add_traceback(comp.compile_error, source_file, comp.compile_error_line,
                                       comp.scope_cur->simple_name);
    } else {
        // The tables are copied from the name map and the constant list, so this has to come
        // before both are released. After an error the context's tables are left unset.
        compile_build_module_tables(&comp, context);
    }

    // Success and failure both pass through this cleanup. Raising the error any earlier would jump
    // over it.
    nb_emit_bc_free(comp.emit);
    nb_parse_tree_clear(tree);
    for (scope_t *s = comp.scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    m_del(comp.emit_common.const_obj_list);
    nb_map_deinit(&comp.emit_common.qstr_map);

    if (comp.compile_error != NB_OBJ_NULL) {
        // Raised last, when the exception is the only thing still needed from the compiler's
        // state.
        nlr_raise(comp.compile_error);
    }
    return rc;
}

nb_obj_t nb_compile(nb_parse_tree_t *tree, qstr source_file, bool is_repl) {
    nb_module_context_t *context = m_new<nb_module_context_t>(1);
    context->module.base.type = &nb_type_module;
    // The function is tied to the globals current at this call; running it is left to the caller.
    context->module.globals = nb_globals_get();
    nb_raw_code_t *rc = nb_compile_to_raw_code(tree, source_file, is_repl, context);
    return nb_make_function_from_proto_fun(rc, context, nullptr);
}
