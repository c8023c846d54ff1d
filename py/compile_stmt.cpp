// Statements: assignments and deletions, loops, if, try, with, the async forms, return, yield,
// raise, assert and imports.

#include "py/compile_internal.h"
#include "py/misc.h"
#include "py/state.h"

#include <cstring>

// ---- Assignment targets -----------------------------------------------------------------------

static void compile_cannot_assign(compiler_t *comp, nb_parse_node_t pn) {
    // Reporting an error does not leave the compiler: control comes back here and then to the
    // caller, so a caller must return or carry on with values that are still valid.
    compile_syntax_error(comp, pn, NB_ERROR_TEXT("can't assign to expression"));
}

// primary.attr or primary[index] as a target.
static void c_assign_atom_expr(compiler_t *comp, nb_parse_node_struct_t *pns, assign_kind_t kind) {
    emit_t *emit = comp->emit;
    nb_parse_node_t *trailers;
    // The last trailer decides how the target is stored; the ones before it are loads that lead to
    // the object. For a.b[0].c = v the trailers are .b, [0] and .c: the first two are compiled as
    // an ordinary expression and .c becomes the store.
    size_t n = nb_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    nb_parse_node_t last = trailers[n - 1];
    bool is_subscr = nb_parse_node_is_struct_kind(last, RULE_trailer_bracket);
    // A call such as f() = 1 ends here, since its last trailer is neither a bracket nor a period.
    if (!is_subscr && !nb_parse_node_is_struct_kind(last, RULE_trailer_period)) {
        compile_cannot_assign(comp, nb_parse_node_t(pns));
        return;
    }
    nb_parse_node_struct_t *pns_last = nb_parse_node_struct(last);
    if (kind == ASSIGN_AUG_STORE) {
        // The object (and index) are still on the stack under the new value.
        if (is_subscr) {
            // From object, index, new value this makes new value, object, index, the order the
            // subscript store takes. Without the rotation the new value would be used as the
            // index.
            nb_emit_bc_rot_three(emit);
            nb_emit_bc_subscr(emit, NB_EMIT_SUBSCR_STORE);
        } else {
            // The same for an attribute: object, new value becomes new value, object.
            nb_emit_bc_rot_two(emit);
            nb_emit_bc_attr(emit, compile_leaf_qstr(pns_last->nodes[0]), NB_EMIT_ATTR_STORE);
        }
        return;
    }
    // For a plain store the value is already on the stack, so the object, and the index if there
    // is one, land above it. That is the order the store opcodes need, and no rotation follows.
    compile_atom_with_trailers(comp, pns->nodes[0], trailers, n - 1);
    if (is_subscr) {
        compile_node(comp, pns_last->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            // The load consumes one object and index pair, so a copy is made first. For a[i] += 1
            // the stack goes from a, i to a, i, a, i and then to a, i, old value; the lower pair
            // waits for the ASSIGN_AUG_STORE call.
            nb_emit_bc_dup_top_two(emit);
            nb_emit_bc_subscr(emit, NB_EMIT_SUBSCR_LOAD);
        } else {
            nb_emit_bc_subscr(emit, NB_EMIT_SUBSCR_STORE);
        }
    } else {
        qstr attr = compile_leaf_qstr(pns_last->nodes[0]);
        if (kind == ASSIGN_AUG_LOAD) {
            // The object is kept under the loaded attribute for the later store, so the expression
            // leading to it is evaluated once.
            nb_emit_bc_dup_top(emit);
            nb_emit_bc_attr(emit, attr, NB_EMIT_ATTR_LOAD);
        } else {
            nb_emit_bc_attr(emit, attr, NB_EMIT_ATTR_STORE);
        }
    }
}

// Unpacks the value on top into the n targets.
static void c_assign_tuple(compiler_t *comp, nb_parse_node_t pn, nb_parse_node_t *nodes, size_t n) {
    // SIZE_MAX stands for no star seen. It also keeps the test i == star_index in the last loop
    // false for a target list without a star.
    size_t star_index = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
        if (nb_parse_node_is_struct_kind(nodes[i], RULE_star_expr)) {
            if (star_index != SIZE_MAX) {
                compile_syntax_error(comp, nodes[i], NB_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star_index = i;
        }
    }
    if (star_index == SIZE_MAX) {
        // With n of 0, as for () = x, the unpack is still emitted: it consumes the value, which no
        // store would otherwise take off the stack.
        nb_emit_bc_unpack_sequence(comp->emit, n);
    } else {
        // The counts describe the targets on either side of the star. In a, *b, c = x the star is
        // at index 1, so one target is on the left and 3 - 1 - 1 = 1 on the right. Both are held
        // to 255 before they reach the emitter.
        size_t n_right = n - star_index - 1;
        if (star_index > 255 || n_right > 255) {
            compile_syntax_error(comp, pn, NB_ERROR_TEXT("too many targets in starred assignment"));
            return;
        }
        nb_emit_bc_unpack_ex(comp->emit, star_index, n_right);
    }
    // Targets are stored from left to right, each store taking the top of the stack, so the unpack
    // has to leave the first item on top. A target may itself be a tuple or list; c_assign then
    // comes back here and unpacks it in place.
    for (size_t i = 0; i < n; ++i) {
        if (i == star_index) {
            // The star was dealt with by the unpack, so what is stored to is the expression inside
            // it. A star_expr given to c_assign directly is rejected there, which is why *a = x
            // without a comma is an error.
            c_assign(comp, nb_parse_node_struct(nodes[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes[i], ASSIGN_STORE);
        }
    }
}

// Entry point for every kind of target. ASSIGN_STORE takes the value from the top of the stack.
// The augmented forms come as a pair: ASSIGN_AUG_LOAD pushes the current value and leaves the
// object and index under it, and ASSIGN_AUG_STORE expects them there under the result. A caller
// must keep the stack between the two calls as the first one left it.
void c_assign(compiler_t *comp, nb_parse_node_t pn, assign_kind_t kind) {
    if (nb_parse_node_is_id(pn)) {
        // A name needs nothing kept between the two augmented calls, so its load and store are the
        // ordinary ones.
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, compile_leaf_qstr(pn));
        } else {
            compile_store_id(comp, compile_leaf_qstr(pn));
        }
        return;
    }
    // Leaves other than identifiers, such as numbers and strings, cannot be targets. The test also
    // has to come before the node is read as a struct.
    if (!nb_parse_node_is_struct(pn)) {
        compile_cannot_assign(comp, pn);
        return;
    }
    nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
    unsigned rule = nb_parse_node_struct_kind(pns);
    if (rule == RULE_atom_expr_normal) {
        c_assign_atom_expr(comp, pns, kind);
        return;
    }
    // Names, attributes and subscripts have been handled by now, so what is left are sequence
    // forms or errors, and a, b += x is refused here, on the load call.
    if (kind != ASSIGN_STORE) {
        compile_cannot_assign(comp, pn);
        return;
    }
    if (rule == RULE_testlist_star_expr || rule == RULE_exprlist) {
        c_assign_tuple(comp, pn, pns->nodes, nb_parse_node_struct_num_nodes(pns));
        return;
    }
    if (rule == RULE_atom_paren || rule == RULE_atom_bracket) {
        nb_parse_node_t inner = pns->nodes[0];
        if (nb_parse_node_is_null(inner)) {
            c_assign_tuple(comp, pn, nullptr, 0); // () or [] unpack nothing
            return;
        }
        if (nb_parse_node_is_struct_kind(inner, RULE_testlist_comp)) {
            nb_parse_node_struct_t *pns_list = nb_parse_node_struct(inner);
            // A comprehension parses to the same testlist_comp node as a list of items, so it has
            // to be told apart here; [x for x in y] = z goes on to the error at the end.
            if (!compile_node_is_comprehension(pns_list)) {
                c_assign_tuple(comp, pn, pns_list->nodes, nb_parse_node_struct_num_nodes(pns_list));
                return;
            }
        } else if (rule == RULE_atom_bracket) {
            c_assign_tuple(comp, pn, &pns->nodes[0], 1); // [a]
            return;
        }
    }
    compile_cannot_assign(comp, pn);
}

// ---- Expression statements and assignments ---------------------------------------------------

// The two-element swap a, b = c, d (no star on the left, no tuple built).
static bool compile_is_swap(nb_parse_node_t lhs, nb_parse_node_t rhs) {
    // Both sides must be bare lists. A parenthesised side has another node kind and takes the
    // general path, which gives the same result by building and unpacking a tuple.
    if (!nb_parse_node_is_struct_kind(lhs, RULE_testlist_star_expr) ||
        !nb_parse_node_is_struct_kind(rhs, RULE_testlist_star_expr)) {
        return false;
    }
    nb_parse_node_struct_t *l = nb_parse_node_struct(lhs);
    nb_parse_node_struct_t *r = nb_parse_node_struct(rhs);
    if (nb_parse_node_struct_num_nodes(l) != 2 || nb_parse_node_struct_num_nodes(r) != 2) {
        return false;
    }
    for (size_t i = 0; i < 2; ++i) {
        // A star on either side makes the number of values unknown at compile time, so the fixed
        // two-value form cannot be used.
        if (nb_parse_node_is_struct_kind(l->nodes[i], RULE_star_expr) ||
            nb_parse_node_is_struct_kind(r->nodes[i], RULE_star_expr)) {
            return false;
        }
    }
    return true;
}

void compile_expr_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    nb_parse_node_t pn_target = pns->nodes[0];
    nb_parse_node_t pn_rhs = pns->nodes[1];
    if (nb_parse_node_is_null(pn_rhs)) {
        // At the interactive prompt the value of a module-level expression is handed to
        // __repl_print__. The function is loaded before the expression is compiled because a call
        // expects the callable under its arguments. The call's own result is dropped.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            compile_load_id(comp, NB_QSTR___repl_print__);
            compile_node(comp, pn_target);
            nb_emit_bc_call_function(emit, 1, 0, 0);
            // An expression statement must leave the stack as it found it, so the result of the
            // call goes as well.
            nb_emit_bc_pop_top(emit);
        } else if ((nb_parse_node_is_leaf(pn_target) && !nb_parse_node_is_id(pn_target)) ||
                   nb_parse_node_is_struct_kind(pn_target, RULE_const_object)) {
            // a constant on its own does nothing
        } else {
            // A bare name does get compiled, unlike a constant, because looking it up can raise
            // NameError.
            compile_node(comp, pn_target);
            nb_emit_bc_pop_top(emit);
        }
        return;
    }
    if (nb_parse_node_is_struct_kind(pn_rhs, RULE_annassign)) {
        // annassign: annotation (never compiled), value or null.
        nb_parse_node_t pn_value = nb_parse_node_struct(pn_rhs)->nodes[1];
        if (nb_parse_node_is_null(pn_value)) {
            // A bare annotation such as x: int emits no code, but inside a function it makes x a
            // local name. That is a matter for the scope pass alone, so later passes skip it. A
            // name the scope already knows is left as it is, so an earlier entry keeps its kind.
            if (comp->pass == NB_PASS_SCOPE && comp->scope_cur->kind == SCOPE_FUNCTION &&
                nb_parse_node_is_id(pn_target) &&
                scope_find(comp->scope_cur, compile_leaf_qstr(pn_target)) == nullptr) {
                bool added;
                scope_find_or_add_id(comp->scope_cur, compile_leaf_qstr(pn_target),
                                     ID_INFO_KIND_LOCAL, &added);
            }
            return;
        }
        // The value is compiled before the target, as in a plain assignment, so side effects in
        // the value come before those in the object or index of the target.
        compile_node(comp, pn_value);
        c_assign(comp, pn_target, ASSIGN_STORE);
        return;
    }
    if (nb_parse_node_is_struct_kind(pn_rhs, RULE_expr_stmt_augassign)) {
        nb_parse_node_struct_t *pns_aug = nb_parse_node_struct(pn_rhs);
        unsigned tok = unsigned(nb_parse_node_leaf_arg(pns_aug->nodes[0]));
        // The operator is found by subtracting a fixed offset from the token number, which works
        // while the augmented tokens and the in-place operators are listed in the same order.
        // These asserts pin two points of that mapping; a change to either enum has to keep the
        // entries between them aligned too.
        static_assert(NB_TOKEN_DEL_PIPE_EQUAL - 62 == NB_BINARY_OP_INPLACE_OR);
        static_assert(NB_TOKEN_DEL_DBL_STAR_EQUAL - 62 == NB_BINARY_OP_INPLACE_POWER);
        // Load, right-hand side, operator, store. For a[i] += 1 the stack runs a, i, old, then a,
        // i, old, 1, then a, i, new, and the store clears it. The right-hand side is evaluated
        // after the old value has been read.
        c_assign(comp, pn_target, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_aug->nodes[1]);
        nb_emit_bc_binary_op(emit, nb_binary_op_t(tok - 62));
        c_assign(comp, pn_target, ASSIGN_AUG_STORE);
        return;
    }
    if (nb_parse_node_is_struct_kind(pn_rhs, RULE_expr_stmt_assign_list)) {
        // t1 = t2 = ... = value: the list holds t2 .. tn and the value last.
        nb_parse_node_struct_t *pns_list = nb_parse_node_struct(pn_rhs);
        size_t n = nb_parse_node_struct_num_nodes(pns_list);
        // The value is evaluated once and copied for the targets, which are then stored from left
        // to right. With a = b = c = v the list is b, c, v, so n is 3: v, copy, store a, copy,
        // store b, store c.
        compile_node(comp, pns_list->nodes[n - 1]);
        nb_emit_bc_dup_top(emit);
        c_assign(comp, pn_target, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; ++i) {
            // The last target uses up the original value instead of a copy. With n of 3 the copy
            // is made for i = 0 (2 < 3) but not for i = 1 (3 < 3), which leaves the stack empty of
            // the value.
            if (i + 2 < n) {
                nb_emit_bc_dup_top(emit);
            }
            c_assign(comp, pns_list->nodes[i], ASSIGN_STORE);
        }
        return;
    }
    if (compile_is_swap(pn_target, pn_rhs)) {
        nb_parse_node_struct_t *l = nb_parse_node_struct(pn_target);
        nb_parse_node_struct_t *r = nb_parse_node_struct(pn_rhs);
        // Both right-hand values are computed before either store, which is what lets a, b = b, a
        // work without a temporary tuple. The stack goes from c, d to d, c, so the first store
        // gives c to the left target and the second gives d to the right one.
        compile_node(comp, r->nodes[0]);
        compile_node(comp, r->nodes[1]);
        nb_emit_bc_rot_two(emit);
        c_assign(comp, l->nodes[0], ASSIGN_STORE);
        c_assign(comp, l->nodes[1], ASSIGN_STORE);
        return;
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_target, ASSIGN_STORE);
}

// ---- del
// ------------------------------------------------------------------------------------------

static void compile_cannot_delete(compiler_t *comp, nb_parse_node_t pn) {
    compile_syntax_error(comp, pn, NB_ERROR_TEXT("can't delete expression"));
}

static void c_del_one(compiler_t *comp, nb_parse_node_t pn) {
    if (nb_parse_node_is_id(pn)) {
        compile_delete_id(comp, compile_leaf_qstr(pn));
        return;
    }
    if (nb_parse_node_is_struct_kind(pn, RULE_atom_expr_normal)) {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        nb_parse_node_t *trailers;
        size_t n = nb_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
        // As with stores, the trailers before the last are loaded and the last is deleted: del
        // a.b[0] loads a.b, then the index, then deletes the item. When the last trailer is a call
        // neither test below matches and control falls through to the error.
        nb_parse_node_t last = trailers[n - 1];
        if (nb_parse_node_is_struct_kind(last, RULE_trailer_bracket)) {
            compile_atom_with_trailers(comp, pns->nodes[0], trailers, n - 1);
            compile_node(comp, nb_parse_node_struct(last)->nodes[0]);
            nb_emit_bc_subscr(comp->emit, NB_EMIT_SUBSCR_DELETE);
            return;
        }
        if (nb_parse_node_is_struct_kind(last, RULE_trailer_period)) {
            compile_atom_with_trailers(comp, pns->nodes[0], trailers, n - 1);
            nb_emit_bc_attr(comp->emit, compile_leaf_qstr(nb_parse_node_struct(last)->nodes[0]),
                            NB_EMIT_ATTR_DELETE);
            return;
        }
    } else if (nb_parse_node_is_struct_kind(pn, RULE_atom_paren)) {
        nb_parse_node_t inner = nb_parse_node_struct(pn)->nodes[0];
        // del (a, b) deletes its members one after another, and nested parentheses are followed by
        // the recursion. Code for earlier members is emitted before a later one is found to be
        // invalid.
        if (nb_parse_node_is_struct_kind(inner, RULE_testlist_comp) &&
            !compile_node_is_comprehension(nb_parse_node_struct(inner))) {
            nb_parse_node_struct_t *pns_list = nb_parse_node_struct(inner);
            for (size_t i = 0; i < nb_parse_node_struct_num_nodes(pns_list); ++i) {
                c_del_one(comp, pns_list->nodes[i]);
            }
            return;
        }
    }
    compile_cannot_delete(comp, pn);
}

void compile_del_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_t *targets;
    // del a, b and del a both arrive here; the helper presents a single target as a list of one.
    size_t n = nb_parse_node_extract_list(&pns->nodes[0], RULE_exprlist, &targets);
    for (size_t i = 0; i < n; ++i) {
        c_del_one(comp, targets[i]);
    }
}

// ---- Simple flow statements
// ----------------------------------------------------------------------

static void compile_break_continue(compiler_t *comp, nb_parse_node_struct_t *pns, uint16_t label) {
    // No enclosing loop has set a label, so there is nowhere to jump to. The labels are set by
    // compile_loop_begin and put back by compile_loop_end, so a break in a loop's else clause
    // belongs to the loop outside it.
    if (label == COMPILE_NO_LABEL) {
        compile_syntax_error(comp, nb_parse_node_t(pns),
                             NB_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // The number of try and with blocks entered since the loop began, which the jump has to leave
    // on its way out. If the loop began at level 1 and the statement sits inside two further
    // blocks, the current level is 3 and the depth is 2.
    size_t depth = size_t(comp->cur_except_level - comp->break_continue_except_level);
    if (depth > 127) {
        compile_syntax_error(comp, nb_parse_node_t(pns), NB_ERROR_TEXT("too many nested blocks"));
        // Compilation goes on after the error, so the depth is cut to the largest accepted value
        // before it reaches the emitter.
        depth = 127;
    }
    // For an ordinary for loop the break label also carries NB_EMIT_BREAK_FROM_FOR. It is passed
    // on whole, because the flag tells the emitter that the iterator has to go too.
    nb_emit_bc_unwind_jump(comp->emit, label, depth);
}

void compile_break_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_break_continue(comp, pns, comp->break_label);
}

void compile_continue_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_break_continue(comp, pns, comp->continue_label);
}

void compile_return_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // Module and class bodies are scopes of other kinds, so a return in them is refused at compile
    // time.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, nb_parse_node_t(pns),
                             NB_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (nb_parse_node_is_null(pns->nodes[0])) {
        // A return takes its value from the stack, so a bare return has to push None first.
        nb_emit_bc_load_const_tok(comp->emit, NB_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    nb_emit_bc_return_value(comp->emit);
}

void compile_yield_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // A yield is an expression whose value is what the caller sends in. As a statement nobody uses
    // that value, so it is dropped to keep the stack level.
    nb_emit_bc_pop_top(comp->emit);
}

void compile_raise_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_t pn = pns->nodes[0];
    if (nb_parse_node_is_null(pn)) {
        // The operand is the number of values taken from the stack: 0 re-raises the exception
        // being handled, 1 raises the value, and 2 raises a value with its cause.
        nb_emit_bc_raise_varargs(comp->emit, 0);
    } else if (nb_parse_node_is_struct_kind(pn, RULE_raise_stmt_arg)) {
        nb_parse_node_struct_t *pns_arg = nb_parse_node_struct(pn);
        // For raise X from Y the exception goes on the stack first and the cause above it.
        compile_node(comp, pns_arg->nodes[0]);
        compile_node(comp, pns_arg->nodes[1]);
        nb_emit_bc_raise_varargs(comp->emit, 2);
    } else {
        compile_node(comp, pn);
        nb_emit_bc_raise_varargs(comp->emit, 1);
    }
}

void compile_assert_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // With optimisation on the whole statement disappears, so side effects in the condition or the
    // message do not happen. The level is read while compiling and does not affect code already
    // compiled.
    if (NB_STATE_VM(nb_optimise_value) != 0) {
        return;
    }
    size_t l_end = comp_next_label(comp);
    // A true condition jumps over the raise, so the message is evaluated only when the assertion
    // fails.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    nb_emit_bc_load_global(comp->emit, NB_QSTR_AssertionError, NB_EMIT_IDOP_GLOBAL_GLOBAL);
    // Without a message the class itself is raised; with one it is called first and the resulting
    // instance is raised. Either way one value is left for the raise.
    if (!nb_parse_node_is_null(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        nb_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    nb_emit_bc_raise_varargs(comp->emit, 1);
    nb_emit_bc_label_assign(comp->emit, l_end);
}

// ---- Imports
// --------------------------------------------------------------------------------------

// The interned name of a dotted name a.b.c (parts are identifier leaves). Only needed once code
// is written, so the scope pass skips the joining.
static qstr compile_dotted_name(compiler_t *comp, nb_parse_node_t *parts, size_t n) {
    // A single part is already the full name. In the scope pass the first part stands in for the
    // joined name, so a caller must not draw conclusions from the result in that pass.
    if (n == 1 || comp->pass == NB_PASS_SCOPE) {
        return compile_leaf_qstr(parts[0]);
    }
    // There is one dot fewer than there are parts. For a.bc.d this gives 2 + 1 + 2 + 1 = 6
    // characters. No terminator is counted, because the name is interned by its length.
    size_t len = n - 1;
    for (size_t i = 0; i < n; ++i) {
        len += qstr_len(compile_leaf_qstr(parts[i]));
    }
    char *buf = m_new<char>(len);
    char *p = buf;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t part_len;
        const uint8_t *part = qstr_data(compile_leaf_qstr(parts[i]), &part_len);
        memcpy(p, part, part_len);
        p += part_len;
    }
    // The buffer is scratch space for the joining and is released as soon as the name has been
    // interned.
    qstr q = qstr_from_strn(buf, len);
    m_del(buf);
    return q;
}

void compile_import_name(compiler_t *comp, nb_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    nb_parse_node_t *items;
    size_t n = nb_parse_node_extract_list(&pns->nodes[0], RULE_dotted_as_names, &items);
    for (size_t i = 0; i < n; ++i) {
        nb_parse_node_t pn_dotted = items[i];
        nb_parse_node_t pn_as = NB_PARSE_NODE_NULL;
        if (nb_parse_node_is_struct_kind(items[i], RULE_dotted_as_name)) {
            pn_dotted = nb_parse_node_struct(items[i])->nodes[0];
            pn_as = nb_parse_node_struct(items[i])->nodes[1];
        }
        nb_parse_node_t *parts;
        size_t n_parts = nb_parse_node_extract_list(&pn_dotted, RULE_dotted_name, &parts);
        // The import takes two operands, pushed in this order: the relative level, 0 for an
        // absolute import, and the list of wanted names. None for the list makes the import of
        // a.b.c yield the top package a instead of the module c.
        nb_emit_bc_load_const_small_int(emit, 0);
        nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
        nb_emit_bc_import(emit, compile_dotted_name(comp, parts, n_parts), NB_EMIT_IMPORT_NAME);
        if (nb_parse_node_is_null(pn_as)) {
            // Without an alias the first part is bound: import a.b.c loads all three modules but
            // defines the name a.
            compile_store_id(comp, compile_leaf_qstr(parts[0]));
        } else {
            // With an alias the innermost module is wanted, but the import left the top package on
            // the stack. For import a.b.c as x the loop loads .b from a and then .c from that, and
            // x gets the result.
            for (size_t j = 1; j < n_parts; ++j) {
                nb_emit_bc_attr(emit, compile_leaf_qstr(parts[j]), NB_EMIT_ATTR_LOAD);
            }
            compile_store_id(comp, compile_leaf_qstr(pn_as));
        }
    }
}

// Leading dots of `from ... import`: a period counts 1, an ellipsis 3.
static size_t compile_import_level(nb_parse_node_t pn) {
    // The ellipsis has to be tested before the general token case, since it is a token as well and
    // would otherwise count as 1.
    if (nb_parse_node_is_token_kind(pn, NB_TOKEN_ELLIPSIS)) {
        return 3;
    }
    if (nb_parse_node_is_token(pn)) {
        return 1;
    }
    // More than one token arrives as a list node whose entries are added up. The tokenizer takes
    // three dots together, so from ....x has an ellipsis and a period, which gives 3 + 1 = 4.
    size_t level = 0;
    nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
    for (size_t i = 0; i < nb_parse_node_struct_num_nodes(pns); ++i) {
        level += compile_import_level(pns->nodes[i]);
    }
    return level;
}

void compile_import_from(compiler_t *comp, nb_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    nb_parse_node_t pn_from = pns->nodes[0];
    nb_parse_node_t pn_module = pn_from;
    size_t level = 0;
    // The source part has three shapes: a module name alone, dots followed by a module name, and
    // dots alone. The first keeps level 0, the second sets both level and module, and the third
    // has no module node.
    if (nb_parse_node_is_struct_kind(pn_from, RULE_import_from_2b)) {
        level = compile_import_level(nb_parse_node_struct(pn_from)->nodes[0]);
        pn_module = nb_parse_node_struct(pn_from)->nodes[1];
    } else if (nb_parse_node_is_token(pn_from) ||
               nb_parse_node_is_struct_kind(pn_from, RULE_one_or_more_period_or_ellipsis)) {
        level = compile_import_level(pn_from);
        pn_module = NB_PARSE_NODE_NULL;
    }
    // With dots alone this default stays in place, and the level says which package is meant.
    qstr module = NB_QSTR_;
    if (!nb_parse_node_is_null(pn_module)) {
        nb_parse_node_t *parts;
        size_t n_parts = nb_parse_node_extract_list(&pn_module, RULE_dotted_name, &parts);
        module = compile_dotted_name(comp, parts, n_parts);
    }

    nb_parse_node_t pn_names = pns->nodes[1];
    if (nb_parse_node_is_token_kind(pn_names, NB_TOKEN_OP_STAR)) {
        // A star import binds names that are unknown until it runs, while a function's locals are
        // settled at compile time. It is refused in every scope but the module's own.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, nb_parse_node_t(pns),
                                 NB_ERROR_TEXT("import * not at module level"));
            return;
        }
        nb_emit_bc_load_const_small_int(emit, nb_int_t(level));
        // The name list is a tuple holding just the star, built in the same way as the tuple of
        // explicit names below.
        nb_emit_bc_load_const_str(emit, NB_QSTR__star_);
        nb_emit_bc_build(emit, 1, NB_EMIT_BUILD_TUPLE);
        nb_emit_bc_import(emit, module, NB_EMIT_IMPORT_NAME);
        // This form has no name of its own to give. It also uses up the module on the stack, so no
        // pop follows here as it does after a list of names.
        nb_emit_bc_import(emit, NB_QSTR_NULL, NB_EMIT_IMPORT_STAR);
        return;
    }
    nb_parse_node_t *names;
    size_t n = nb_parse_node_extract_list(&pn_names, RULE_import_as_names, &names);
    nb_emit_bc_load_const_small_int(emit, nb_int_t(level));
    for (size_t i = 0; i < n; ++i) {
        // The original names go into the tuple, not their aliases, since these are what the module
        // is asked for. The entries are read as import_as_name structs without a check, even when
        // just one name is imported.
        nb_emit_bc_load_const_str(emit,
                                  compile_leaf_qstr(nb_parse_node_struct(names[i])->nodes[0]));
    }
    nb_emit_bc_build(emit, n, NB_EMIT_BUILD_TUPLE);
    nb_emit_bc_import(emit, module, NB_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; ++i) {
        // import_as_name: name, alias or null.
        nb_parse_node_struct_t *pns_name = nb_parse_node_struct(names[i]);
        qstr name = compile_leaf_qstr(pns_name->nodes[0]);
        // The module stays on the stack under each fetched name, so it can serve the next one. For
        // from m import a as b, c the code fetches a and stores b, fetches c and stores c, and
        // then the pop at the end drops m.
        nb_emit_bc_import(emit, name, NB_EMIT_IMPORT_FROM);
        nb_parse_node_t pn_as = pns_name->nodes[1];
        compile_store_id(comp, nb_parse_node_is_null(pn_as) ? name : compile_leaf_qstr(pn_as));
    }
    nb_emit_bc_pop_top(emit);
}

// ---- if and while -------------------------------------------------------------------------------

void compile_if_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // if_stmt: condition, body, elif list, else.
    emit_t *emit = comp->emit;
    size_t l_end = comp_next_label(comp);
    nb_parse_node_t *elifs;
    size_t n_elif = nb_parse_node_extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &elifs);
    // Tells the first branch whether something follows it. If nothing does, the jump to the end
    // would lead to the very next instruction and is left out.
    bool has_more = n_elif > 0 || !nb_parse_node_is_null(pns->nodes[3]);

    // The body of a constant false condition is not compiled in any pass, so names bound just
    // there are not recorded either. The elif conditions below are treated alike.
    if (!nb_parse_node_is_const_false(pns->nodes[0])) {
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        // Nothing after a constant true condition can run, so the elif and else parts are skipped.
        // l_fail is not placed on this path, which means c_if_cond must not have emitted a jump to
        // it.
        if (nb_parse_node_is_const_true(pns->nodes[0])) {
            nb_emit_bc_label_assign(emit, l_end); // the rest is dead
            return;
        }
        if (has_more) {
            nb_emit_bc_jump(emit, l_end);
        }
        // A failed condition lands on the next test. For if a, elif b, else, a false a jumps here,
        // a false b jumps to the label after its own body, and from there the else part runs; the
        // finished bodies jump to l_end.
        nb_emit_bc_label_assign(emit, l_fail);
    }
    for (size_t i = 0; i < n_elif; ++i) {
        // if_stmt_elif: condition, body.
        nb_parse_node_struct_t *pns_elif = nb_parse_node_struct(elifs[i]);
        if (nb_parse_node_is_const_false(pns_elif->nodes[0])) {
            continue;
        }
        size_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns_elif->nodes[0], false, l_fail);
        compile_node(comp, pns_elif->nodes[1]);
        if (nb_parse_node_is_const_true(pns_elif->nodes[0])) {
            nb_emit_bc_label_assign(emit, l_end);
            return;
        }
        if (i + 1 < n_elif || !nb_parse_node_is_null(pns->nodes[3])) {
            nb_emit_bc_jump(emit, l_end);
        }
        nb_emit_bc_label_assign(emit, l_fail);
    }
    // The else node is null when there is no else clause, and then nothing is emitted between the
    // last l_fail and l_end.
    compile_node(comp, pns->nodes[3]);
    nb_emit_bc_label_assign(emit, l_end);
}

// Saves the loop state; the loop's body then sees its own labels and except level.
struct loop_state_t {
    // Can hold NB_EMIT_BREAK_FROM_FOR along with the label number, so it has to be saved and
    // restored as a whole.
    uint16_t break_label;
    uint16_t continue_label;
    // The level at which the enclosing loop began. A break or continue subtracts it from the
    // current level to find how many blocks to leave.
    uint16_t except_level;
};

// The caller keeps the returned state and must hand it to compile_loop_end before it compiles the
// else clause. Otherwise a break in the else clause would target the loop that has just ended
// instead of the one around it.
static loop_state_t compile_loop_begin(compiler_t *comp, size_t l_break, size_t l_continue) {
    loop_state_t saved = {comp->break_label, comp->continue_label,
                          comp->break_continue_except_level};
    comp->break_label = uint16_t(l_break);
    comp->continue_label = uint16_t(l_continue);
    // Blocks already open around the loop are not left by a break, so counting starts from the
    // level in force here.
    comp->break_continue_except_level = comp->cur_except_level;
    return saved;
}

static void compile_loop_end(compiler_t *comp, const loop_state_t &saved) {
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
}

void compile_while_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // while_stmt: condition, body, else.
    emit_t *emit = comp->emit;
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    loop_state_t saved = compile_loop_begin(comp, l_break, l_continue);
    nb_parse_node_t pn_cond = pns->nodes[0];
    if (!nb_parse_node_is_const_false(pn_cond)) {
        size_t l_top = comp_next_label(comp);
        // The condition is compiled once, below the body, so an iteration costs a single
        // conditional jump. The first pass has to jump down to it, except when the condition is
        // constant true and needs no test before the body.
        if (!nb_parse_node_is_const_true(pn_cond)) {
            nb_emit_bc_jump(emit, l_continue);
        }
        nb_emit_bc_label_assign(emit, l_top);
        compile_node(comp, pns->nodes[1]);
        // A continue goes to the condition, not to the top of the body, so the test is made before
        // the next round.
        nb_emit_bc_label_assign(emit, l_continue);
        c_if_cond(comp, pn_cond, true, l_top);
    }
    // The outer loop's labels come back before the else clause is compiled. The break label is
    // placed after the clause, so a break skips it while a condition that turns false runs into
    // it.
    compile_loop_end(comp, saved);
    compile_node(comp, pns->nodes[2]);
    nb_emit_bc_label_assign(emit, l_break);
}

// ---- for
// ---------------------------------------------------------------------------------------------

// for t in range(start, end, step): a counter on the stack instead of an iterator. The start is
// evaluated before the end, as in the call it replaces.
static void compile_for_stmt_optimised_range(compiler_t *comp, nb_parse_node_t pn_var,
                                             nb_parse_node_t pn_start, nb_parse_node_t pn_end,
                                             nb_parse_node_t pn_step, nb_parse_node_t pn_body,
                                             nb_parse_node_t pn_else) {
    emit_t *emit = comp->emit;
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_top = comp_next_label(comp);
    size_t l_entry = comp_next_label(comp);
    loop_state_t saved = compile_loop_begin(comp, l_break, l_continue);

    // A literal end can be loaded afresh for each test. Any other expression must be evaluated
    // once, before the loop, so its value is kept on the stack under the counter.
    bool end_is_literal = nb_parse_node_is_small_int(pn_end);
    compile_node(comp, pn_start);
    if (!end_is_literal) {
        compile_node(comp, pn_end);
        nb_emit_bc_rot_two(emit); // the counter above the end
    }
    // The test runs before the first round, so an empty range such as range(0) skips the body and
    // leaves the variable unassigned.
    nb_emit_bc_jump(emit, l_entry);
    nb_emit_bc_label_assign(emit, l_top);
    // The variable gets a copy of the counter. An assignment to it inside the body does not change
    // the number of rounds, as with a real range, and after range(3) it holds 2 although the
    // counter has reached 3.
    nb_emit_bc_dup_top(emit);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    nb_emit_bc_label_assign(emit, l_continue);
    // A continue also lands here, so the counter is stepped before the test; skipping the step
    // would repeat the same round for ever.
    compile_node(comp, pn_step);
    nb_emit_bc_binary_op(emit, NB_BINARY_OP_INPLACE_ADD);
    nb_emit_bc_label_assign(emit, l_entry);
    if (end_is_literal) {
        nb_emit_bc_dup_top(emit);
        compile_node(comp, pn_end);
    } else {
        // The stack end, counter becomes end, counter, end, counter, and the swap puts the last
        // two in the order counter, end. The comparison uses up that pair, and the original pair
        // stays for the next round.
        nb_emit_bc_dup_top_two(emit);
        nb_emit_bc_rot_two(emit);
    }
    // The direction of the comparison is fixed at compile time, which is why the step has to be a
    // literal. With range(5, 0, -2) the counter takes 5, 3 and 1, and the loop stops at -1 because
    // -1 > 0 is false.
    bool step_negative = nb_parse_node_leaf_small_int(pn_step) < 0;
    nb_emit_bc_binary_op(emit, step_negative ? NB_BINARY_OP_MORE : NB_BINARY_OP_LESS);
    nb_emit_bc_pop_jump_if(emit, true, l_top);
    compile_loop_end(comp, saved);

    // The words that the loop still holds on the stack: the counter, and the end value if it was
    // not a literal.
    int n_pop = end_is_literal ? 1 : 2;
    if (!nb_parse_node_is_null(pn_else)) {
        // The ordinary exit drops the loop's words before the else clause, and a break drops them
        // at its own label, so the two paths meet at l_done with the same stack depth.
        for (int i = 0; i < n_pop; ++i) {
            nb_emit_bc_pop_top(emit);
        }
        compile_node(comp, pn_else);
        size_t l_done = comp_next_label(comp);
        nb_emit_bc_jump(emit, l_done);
        nb_emit_bc_label_assign(emit, l_break);
        nb_emit_bc_adjust_stack_size(emit, n_pop); // a break arrives with the counter
        for (int i = 0; i < n_pop; ++i) {
            nb_emit_bc_pop_top(emit);
        }
        nb_emit_bc_label_assign(emit, l_done);
    } else {
        // Without an else clause a break and the ordinary exit need the same clean-up, so they
        // share one set of pops.
        nb_emit_bc_label_assign(emit, l_break);
        for (int i = 0; i < n_pop; ++i) {
            nb_emit_bc_pop_top(emit);
        }
    }
}

// The arguments of `range(...)` when a for loop over it can use the counter form.
static bool compile_for_range_args(nb_parse_node_t pn_var, nb_parse_node_t pn_iter,
                                   nb_parse_node_t *start, nb_parse_node_t *end,
                                   nb_parse_node_t *step) {
    // The target has to be a plain name. A tuple target would need to unpack an integer, and that
    // case is left to the general loop with its usual error.
    if (!nb_parse_node_is_id(pn_var) ||
        !nb_parse_node_is_struct_kind(pn_iter, RULE_atom_expr_normal)) {
        return false;
    }
    nb_parse_node_struct_t *pns = nb_parse_node_struct(pn_iter);
    // The match is on the spelling of the name at compile time, and the counter form does not look
    // range up when it runs. The call must be the only trailer: range(3)[::2] has a list of
    // trailers as its second node and is turned down.
    if (!nb_parse_node_is_id(pns->nodes[0]) || compile_leaf_qstr(pns->nodes[0]) != NB_QSTR_range ||
        !nb_parse_node_is_struct_kind(pns->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    nb_parse_node_t *args;
    size_t n = nb_parse_node_extract_list(&nb_parse_node_struct(pns->nodes[1])->nodes[0],
                                          RULE_arglist, &args);
    // An empty call or one with more than three arguments goes to the general loop, where the real
    // call raises the error.
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Starred and keyword arguments cannot be assigned to start, end and step by position
        // here, so they are left to the real call.
        if (nb_parse_node_is_struct_kind(args[i], RULE_arglist_star) ||
            nb_parse_node_is_struct_kind(args[i], RULE_arglist_dbl_star) ||
            nb_parse_node_is_struct_kind(args[i], RULE_argument)) {
            return false;
        }
    }
    *start = nb_parse_node_new_small_int(0);
    *step = nb_parse_node_new_small_int(1);
    // A single argument is the end, not the start: range(5) runs from 0 to 5 with step 1. With two
    // arguments the step stays at 1.
    if (n == 1) {
        *end = args[0];
        return true;
    }
    *start = args[0];
    *end = args[1];
    if (n == 3) {
        // The sign of the step chooses the comparison, so it must be known now. A zero step is
        // handed to the real call, which raises ValueError; as a counter it would not advance.
        if (!nb_parse_node_is_small_int(args[2]) || nb_parse_node_leaf_small_int(args[2]) == 0) {
            return false;
        }
        *step = args[2];
    }
    return true;
}

void compile_for_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // for_stmt: target, iterable, body, else.
    emit_t *emit = comp->emit;
    nb_parse_node_t start, end, step;
    // The three nodes are meaningful only when the result is true. On false some of them may have
    // been written already, and others not at all, so the code below must not read them.
    if (compile_for_range_args(pns->nodes[0], pns->nodes[1], &start, &end, &step)) {
        compile_for_stmt_optimised_range(comp, pns->nodes[0], start, end, step, pns->nodes[2],
                                         pns->nodes[3]);
        return;
    }
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    size_t l_pop = comp_next_label(comp);
    // A break leaves while the iterator is still on the stack, but its label lies at the end,
    // where the ordinary exit has already dropped it. The flag makes the jump drop the iterator as
    // well. A continue carries no flag, since the iterator is needed again.
    loop_state_t saved = compile_loop_begin(comp, l_break | NB_EMIT_BREAK_FROM_FOR, l_continue);
    compile_node(comp, pns->nodes[1]);
    // The iterator is kept in a block of stack slots for the whole loop; the adjustment by -4
    // after the loop accounts for those same slots.
    nb_emit_bc_get_iter(emit, true);
    nb_emit_bc_label_assign(emit, l_continue);
    // Either pushes the next item, which the assignment below takes, or goes to l_pop when there
    // are no more. A continue returns to this instruction.
    nb_emit_bc_for_iter(emit, l_pop);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    nb_emit_bc_jump(emit, l_continue);
    nb_emit_bc_label_assign(emit, l_pop);
    nb_emit_bc_adjust_stack_size(emit, -4); // FOR_ITER dropped the iterator slots
    compile_loop_end(comp, saved);
    compile_node(comp, pns->nodes[3]);
    nb_emit_bc_label_assign(emit, l_break);
}

// ---- try
// ---------------------------------------------------------------------------------------------

// A finally (or with) handler can be entered with a two-word reason; the code compiled for it
// counts one (None). These reserve the other word around the handler body.
static void compile_finally_handler_begin(compiler_t *comp) {
    // This changes the emitter's count, so that the space needed for the longer reason is included
    // while the handler body is compiled.
    nb_emit_bc_adjust_stack_size(comp->emit, 1);
}
// Has to come before END_FINALLY is emitted, which is charged with the single counted word.
static void compile_finally_handler_end(compiler_t *comp) {
    nb_emit_bc_adjust_stack_size(comp->emit, -1);
}

static void compile_try_except(compiler_t *comp, nb_parse_node_t pn_body, size_t n_except,
                               nb_parse_node_t *pn_excepts, nb_parse_node_t pn_else) {
    emit_t *emit = comp->emit;
    size_t l_handler = comp_next_label(comp);
    size_t l_else = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);

    // The block covers the body alone. On success the jump below closes it and goes to the else
    // clause, so an exception raised in the else clause is not caught by these clauses.
    nb_emit_bc_setup_block(emit, l_handler, NB_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    nb_emit_bc_pop_except_jump(emit, l_else);

    nb_emit_bc_label_assign(emit, l_handler);
    // Code after an unconditional jump starts with the depth of the path that jumped away. The
    // handler is entered with one word more, which the emitter cannot know by itself.
    nb_emit_bc_adjust_stack_size(emit, 1); // the exception
    for (size_t i = 0; i < n_except; ++i) {
        // try_stmt_except: exception (or exception and name), body.
        nb_parse_node_struct_t *pns_except = nb_parse_node_struct(pn_excepts[i]);
        size_t l_next = comp_next_label(comp);
        nb_parse_node_t pn_type = pns_except->nodes[0];
        qstr as_name = 0;
        if (nb_parse_node_is_null(pn_type)) {
            // A clause without a type matches everything, so one that follows could not be
            // reached. The error does not stop the loop, and the remaining clauses are compiled as
            // usual.
            if (i + 1 < n_except) {
                compile_syntax_error(comp, pn_excepts[i],
                                     NB_ERROR_TEXT("default 'except' must be last"));
            }
        } else if (nb_parse_node_is_struct_kind(pn_type, RULE_try_stmt_as_name)) {
            as_name = compile_leaf_qstr(nb_parse_node_struct(pn_type)->nodes[1]);
            pn_type = nb_parse_node_struct(pn_type)->nodes[0];
        }
        if (!nb_parse_node_is_null(pn_type)) {
            // The match uses up a copy, and the exception itself stays for the clause body or for
            // the next test.
            nb_emit_bc_dup_top(emit);
            compile_node(comp, pn_type);
            nb_emit_bc_binary_op(emit, NB_BINARY_OP_EXCEPTION_MATCH);
            nb_emit_bc_pop_jump_if(emit, false, l_next);
        }
        size_t l_finally = 0;
        if (as_name != 0) {
            // The name is unbound when the clause ends, however it ends.
            compile_store_id(comp, as_name);
            l_finally = comp_next_label(comp);
            // The clause body runs inside a finally block of its own, so that a return, a break or
            // a new exception in it also passes through the unbinding code below.
            nb_emit_bc_setup_block(emit, l_finally, NB_EMIT_SETUP_BLOCK_FINALLY);
            compile_increase_except_level(comp);
        } else {
            // Without a name the exception is not needed after the match. A clause thus starts its
            // body with the exception off the stack, whether it was stored or popped.
            nb_emit_bc_pop_top(emit);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (as_name != 0) {
            // On the ordinary path None is pushed as the reason, which tells END_FINALLY that
            // nothing is pending, and control runs straight into the handler.
            nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
            nb_emit_bc_label_assign(emit, l_finally);
            compile_finally_handler_begin(comp);
            // Storing None first makes the deletion valid even if the body has already deleted the
            // name itself; deleting an unbound name would raise.
            nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
            compile_store_id(comp, as_name);
            compile_delete_id(comp, as_name);
            compile_finally_handler_end(comp);
            nb_emit_bc_end_finally(emit);
            compile_decrease_except_level(comp);
        }
        nb_emit_bc_pop_except_jump(emit, l_end);
        nb_emit_bc_label_assign(emit, l_next);
        nb_emit_bc_adjust_stack_size(emit, 1); // the next clause sees the exception again
    }
    nb_emit_bc_end_finally(emit); // no clause matched: raise it again
    // The level stays raised while the clauses are compiled, because the block is still open until
    // a clause leaves it through POP_EXCEPT_JUMP. A break in a clause body therefore counts this
    // block as well.
    compile_decrease_except_level(comp);
    nb_emit_bc_label_assign(emit, l_else);
    compile_node(comp, pn_else);
    nb_emit_bc_label_assign(emit, l_end);
}

static void compile_try_finally(compiler_t *comp, nb_parse_node_t pn_body, size_t n_except,
                                nb_parse_node_t *pn_excepts, nb_parse_node_t pn_else,
                                nb_parse_node_t pn_finally) {
    emit_t *emit = comp->emit;
    size_t l_finally = comp_next_label(comp);
    // The block encloses the except clauses and the else clause too, so the finally body also runs
    // when one of those raises or returns.
    nb_emit_bc_setup_block(emit, l_finally, NB_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    // The body's normal end pushes None and falls into the handler. An exception, a return or a
    // jump out of the block arrives at the label with its own reason, so the finally body is
    // compiled once for all of these paths.
    nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    nb_emit_bc_label_assign(emit, l_finally);
    compile_finally_handler_begin(comp);
    compile_node(comp, pn_finally);
    compile_finally_handler_end(comp);
    // Acts on the reason left under the finally body: None continues below, and otherwise the
    // exception, return or jump is taken up again.
    nb_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

void compile_try_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // try_stmt: body, then a finally clause, an except list, or except list + else + finally.
    nb_parse_node_t pn_rest = pns->nodes[1];
    // A try with a finally clause and no except clauses. The zero count makes compile_try_finally
    // compile the body directly, with no except block inside.
    if (nb_parse_node_is_struct_kind(pn_rest, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, NB_PARSE_NODE_NULL,
                            nb_parse_node_struct(pn_rest)->nodes[0]);
        return;
    }
    // Unless the larger node follows, what remains is the except part itself, either one clause or
    // a list of them.
    nb_parse_node_t pn_excepts = pn_rest;
    nb_parse_node_t pn_else = NB_PARSE_NODE_NULL;
    nb_parse_node_t pn_finally = NB_PARSE_NODE_NULL;
    if (nb_parse_node_is_struct_kind(pn_rest, RULE_try_stmt_except_and_more)) {
        nb_parse_node_struct_t *pns_rest = nb_parse_node_struct(pn_rest);
        pn_excepts = pns_rest->nodes[0];
        pn_else = pns_rest->nodes[1];
        pn_finally = pns_rest->nodes[2];
    }
    nb_parse_node_t *excepts;
    size_t n = nb_parse_node_extract_list(&pn_excepts, RULE_try_stmt_except_list, &excepts);
    // With both kinds of clause the finally block goes on the outside. An else clause alone does
    // not need it.
    if (nb_parse_node_is_null(pn_finally)) {
        compile_try_except(comp, pns->nodes[0], n, excepts, pn_else);
    } else {
        compile_try_finally(comp, pns->nodes[0], n, excepts, pn_else,
                            nb_parse_node_struct(pn_finally)->nodes[0]);
    }
}

// ---- with
// -------------------------------------------------------------------------------------------

// One with item (expression, or expression and target).
static void compile_with_item(nb_parse_node_t pn, nb_parse_node_t *pn_expr,
                              nb_parse_node_t *pn_target) {
    *pn_expr = pn;
    *pn_target = NB_PARSE_NODE_NULL;
    if (nb_parse_node_is_struct_kind(pn, RULE_with_item)) {
        *pn_expr = nb_parse_node_struct(pn)->nodes[0];
        *pn_target = nb_parse_node_struct(pn)->nodes[1];
    }
}

static void compile_with_stmt_helper(compiler_t *comp, size_t n, nb_parse_node_t *items,
                                     nb_parse_node_t pn_body) {
    // The items nest: with a, b: body is compiled as with a around with b around the body. The
    // recursion ends at the body, and the managers are exited in reverse order as it returns.
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    emit_t *emit = comp->emit;
    size_t l_end = comp_next_label(comp);
    nb_parse_node_t pn_expr, pn_target;
    compile_with_item(items[0], &pn_expr, &pn_target);
    compile_node(comp, pn_expr);
    // The manager expression is evaluated before the block opens, so a failure there has no
    // manager to exit. From here on the block also covers the store to the target and the later
    // items, and errors in those reach this manager.
    nb_emit_bc_setup_block(emit, l_end, NB_EMIT_SETUP_BLOCK_WITH);
    compile_increase_except_level(comp);
    if (nb_parse_node_is_null(pn_target)) {
        // Entering leaves one result on the stack; without a target it has to be removed before
        // the next item.
        nb_emit_bc_pop_top(emit);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    compile_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    // Closes the block and takes l_end as its handler label; END_FINALLY then resumes whatever was
    // pending.
    nb_emit_bc_with_cleanup(emit, l_end);
    nb_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

void compile_with_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_t *items;
    size_t n = nb_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// ---- async forms
// -------------------------------------------------------------------------------------

void compile_await_object_method(compiler_t *comp, qstr method) {
    // Replaces the object on top of the stack with the awaited result of calling the named method
    // on it without arguments. A caller that still needs the object must duplicate it first.
    nb_emit_bc_load_method(comp->emit, method, false);
    nb_emit_bc_call_method(comp->emit, 0, 0, 0);
    compile_yield_from(comp);
}

static void compile_async_for_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // for_stmt: target, iterable, body, else.
    emit_t *emit = comp->emit;
    // Two labels lead out of the loop: l_exit, for an exhausted iterator, runs the else clause,
    // and l_break comes after it. The break label has no NB_EMIT_BREAK_FROM_FOR, because the
    // iterator is a single word here and is popped at that label.
    size_t l_exit = comp_next_label(comp);
    size_t l_handler = comp_next_label(comp);
    size_t l_body = comp_next_label(comp);
    size_t l_stop = comp_next_label(comp);
    size_t l_break = comp_next_label(comp);
    size_t l_continue = comp_next_label(comp);
    loop_state_t saved = compile_loop_begin(comp, l_break, l_continue);

    compile_node(comp, pns->nodes[1]);
    nb_emit_bc_load_method(emit, NB_QSTR___aiter__, false);
    nb_emit_bc_call_method(emit, 0, 0, 0);
    nb_emit_bc_label_assign(emit, l_continue);
    // The block is set up anew for each round and covers the fetch and the store of the item. The
    // body stays outside, so a StopAsyncIteration raised in the body is not taken for the end of
    // the loop.
    nb_emit_bc_setup_block(emit, l_handler, NB_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    // Awaiting __anext__ uses up one copy of the iterator, and the original stays for the
    // following rounds.
    nb_emit_bc_dup_top(emit);
    compile_await_object_method(comp, NB_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    nb_emit_bc_pop_except_jump(emit, l_body);

    nb_emit_bc_label_assign(emit, l_handler);
    nb_emit_bc_adjust_stack_size(emit, 1); // the exception
    // The match takes a copy. If it succeeds, the exception is dropped and the block is left
    // towards the else clause; if not, l_stop still has the exception and END_FINALLY raises it
    // again.
    nb_emit_bc_dup_top(emit);
    nb_emit_bc_load_global(emit, NB_QSTR_StopAsyncIteration, NB_EMIT_IDOP_GLOBAL_GLOBAL);
    nb_emit_bc_binary_op(emit, NB_BINARY_OP_EXCEPTION_MATCH);
    nb_emit_bc_pop_jump_if(emit, false, l_stop);
    nb_emit_bc_pop_top(emit);
    nb_emit_bc_pop_except_jump(emit, l_exit);
    nb_emit_bc_label_assign(emit, l_stop);
    nb_emit_bc_adjust_stack_size(emit, 1); // the exception again
    nb_emit_bc_end_finally(emit);
    // Lowered before the body is compiled, so the body is at the level where the loop began. A
    // break directly in it has a depth of 0.
    compile_decrease_except_level(comp);

    nb_emit_bc_label_assign(emit, l_body);
    compile_node(comp, pns->nodes[2]);
    nb_emit_bc_jump(emit, l_continue);
    compile_loop_end(comp, saved);

    nb_emit_bc_label_assign(emit, l_exit);
    compile_node(comp, pns->nodes[3]);
    nb_emit_bc_label_assign(emit, l_break);
    nb_emit_bc_pop_top(emit); // the async iterator
}

static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, nb_parse_node_t *items,
                                           nb_parse_node_t pn_body) {
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    emit_t *emit = comp->emit;
    size_t l_finally = comp_next_label(comp);
    size_t l_no_exc = comp_next_label(comp);
    size_t l_ret = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    nb_parse_node_t pn_expr, pn_target;
    compile_with_item(items[0], &pn_expr, &pn_target);

    compile_node(comp, pn_expr);
    // One copy is used up by the call to __aenter__, and the other stays under the body until
    // __aexit__ is called on it.
    nb_emit_bc_dup_top(emit);
    compile_await_object_method(comp, NB_QSTR___aenter__);
    if (nb_parse_node_is_null(pn_target)) {
        nb_emit_bc_pop_top(emit);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    nb_emit_bc_setup_block(emit, l_finally, NB_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    compile_async_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    // On the normal path manager becomes manager, None and, after the swap, None, manager. None is
    // the reason for END_FINALLY, and the manager on top is where the code at l_no_exc expects it.
    nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    nb_emit_bc_rot_two(emit);
    nb_emit_bc_jump(emit, l_no_exc);

    // Stack here: manager, reason.
    nb_emit_bc_label_assign(emit, l_finally);
    compile_finally_handler_begin(comp);
    // Tells an exception from the other reasons by matching a copy of the top word against
    // BaseException. A return or an unwind has something else on top and goes to l_ret.
    nb_emit_bc_dup_top(emit);
    nb_emit_bc_load_global(emit, NB_QSTR_BaseException, NB_EMIT_IDOP_GLOBAL_GLOBAL);
    nb_emit_bc_binary_op(emit, NB_BINARY_OP_EXCEPTION_MATCH);
    nb_emit_bc_pop_jump_if(emit, false, l_ret);
    // An exception: __aexit__(type, exception, None); a false result re-raises it.
    nb_emit_bc_dup_top(emit);
    // With m the manager and e the exception, m, e, e becomes e, m, e and then e, e, m, so the
    // method can be loaded from the top while one e stays at the bottom.
    nb_emit_bc_rot_three(emit);
    nb_emit_bc_rot_two(emit);
    nb_emit_bc_load_method(emit, NB_QSTR___aexit__, false);
    // Loading the method left e, e, method, self. Two rotations bring the upper e above that pair,
    // giving e, method, self, e, as the arguments have to follow the method and self.
    nb_emit_bc_rot_three(emit);
    nb_emit_bc_rot_three(emit);
    // The class is read from a copy and swapped under the exception, which gives type, exception.
    // With None on top, the three arguments are complete.
    nb_emit_bc_dup_top(emit);
    nb_emit_bc_attr(emit, NB_QSTR___class__, NB_EMIT_ATTR_LOAD);
    nb_emit_bc_rot_two(emit);
    nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    nb_emit_bc_call_method(emit, 3, 0, 0);
    compile_yield_from(comp);
    // One e is still under the result. A false result leaves it there for END_FINALLY to raise; a
    // true one replaces it with None, which swallows the exception.
    nb_emit_bc_pop_jump_if(emit, false, l_end);
    nb_emit_bc_pop_top(emit);
    nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    nb_emit_bc_jump(emit, l_end);
    // An unwind or a return: move the manager above its two words.
    nb_emit_bc_label_assign(emit, l_ret);
    // The exception path above ended with one counted word fewer than this path starts with, so
    // the count is corrected. Then manager, w1, w2 turns into w2, manager, w1 and into w1, w2,
    // manager.
    nb_emit_bc_adjust_stack_size(emit, 1);
    nb_emit_bc_rot_three(emit);
    nb_emit_bc_rot_three(emit);
    nb_emit_bc_label_assign(emit, l_no_exc);
    nb_emit_bc_load_method(emit, NB_QSTR___aexit__, false);
    // No exception is involved on this path, so __aexit__ gets None three times. Its result is
    // popped without a test, since there is nothing to swallow, and the reason under it stays for
    // END_FINALLY.
    nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    nb_emit_bc_dup_top(emit);
    nb_emit_bc_dup_top(emit);
    nb_emit_bc_call_method(emit, 3, 0, 0);
    compile_yield_from(comp);
    nb_emit_bc_pop_top(emit);
    // Each path arrives with its reason on top: the exception, None, or the two words of a return
    // or unwind.
    nb_emit_bc_label_assign(emit, l_end);
    compile_finally_handler_end(comp);
    nb_emit_bc_end_finally(emit);
    compile_decrease_except_level(comp);
}

void compile_async_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_struct_t *pns_stmt = nb_parse_node_struct(pns->nodes[0]);
    unsigned rule = nb_parse_node_struct_kind(pns_stmt);
    // An async def is allowed in any scope, so it is handled before the check for an async
    // function. Apart from the last argument it is compiled and bound like a plain def.
    if (rule == RULE_funcdef) {
        qstr name = compile_funcdef_helper(comp, pns_stmt, comp->scope_cur->emit_options, true);
        compile_store_id(comp, name);
        return;
    }
    // Both remaining forms suspend the function they are in, which requires the scope to be marked
    // async.
    if (!(comp->scope_cur->scope_flags & NB_SCOPE_FLAG_ASYNC)) {
        compile_syntax_error(comp, nb_parse_node_t(pns),
                             NB_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    if (rule == RULE_for_stmt) {
        compile_async_for_stmt(comp, pns_stmt);
    } else {
        nb_parse_node_t *items;
        size_t n = nb_parse_node_extract_list(&pns_stmt->nodes[0], RULE_with_stmt_list, &items);
        compile_async_with_stmt_helper(comp, n, items, pns_stmt->nodes[1]);
    }
}
