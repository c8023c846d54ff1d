// Expressions: conditions, logic and comparisons, operators, primaries and calls, displays,
// slices, yield and await.

#include "py/compile_internal.h"

// ---- Conditions -------------------------------------------------------------------------------

void c_if_cond(compiler_t *comp, nb_parse_node_t pn, bool jump_if, size_t label) {
    emit_t *emit = comp->emit;
    // A constant condition costs no test: it becomes one unconditional jump or no code at all, and
    // the operand itself is not compiled. `while True` style conditions with jump_if false
    // therefore fall straight through.
    if (nb_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            nb_emit_bc_jump(emit, label);
        }
        return;
    }
    if (nb_parse_node_is_const_true(pn)) {
        if (jump_if) {
            nb_emit_bc_jump(emit, label);
        }
        return;
    }
    if (nb_parse_node_is_struct(pn)) {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        unsigned rule = nb_parse_node_struct_kind(pns);
        size_t n = nb_parse_node_struct_num_nodes(pns);
        if (rule == RULE_or_test || rule == RULE_and_test) {
            // `or` jumping when true (and `and` when false) jumps on the first operand that
            // decides; the other way round, all but the last operand skip over the test.
            bool any_decides = rule == RULE_or_test;
            // With `a or b` and jump_if true, a true `a` already settles the answer, so both
            // operands can jump straight to label. `a and b` with jump_if false works the same
            // way.
            if (jump_if == any_decides) {
                for (size_t i = 0; i < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // Example: `a or b` with jump_if false. `a` is tested with the sense flipped and
                // jumps to l_skip when true, since the whole is then true and label must not be
                // taken. Only `b` can jump to label, when it is false. l_skip is placed right
                // behind, so both ways of not jumping meet there.
                size_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; ++i) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, l_skip);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                nb_emit_bc_label_assign(emit, l_skip);
            }
            return;
        }
        if (rule == RULE_not_test_2) {
            // `not` only flips the sense of the jump, so no unary operation is emitted, and nested
            // forms such as `not (a and b)` still get short-circuit jumps.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Any other node is evaluated as a value, which the jump pops whether or not it is taken. The
    // stack depth is therefore the same at label and on the fall-through path.
    compile_node(comp, pn);
    nb_emit_bc_pop_jump_if(emit, jump_if, label);
}

// ---- Assignment expressions, conditional expressions, logic -------------------------------------

// target := value (the target must be a name).
static void compile_namedexpr_helper(compiler_t *comp, nb_parse_node_t pn_target,
                                     nb_parse_node_t pn_value) {
    if (!nb_parse_node_is_id(pn_target)) {
        compile_syntax_error(comp, pn_target, NB_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr target = compile_leaf_qstr(pn_target);
    // The declaration must happen before the store below: in the scope pass compile_store_id
    // records names too, and the name has to belong to the enclosing scope rather than to the
    // comprehension.
    if (comp->pass == NB_PASS_SCOPE && compile_scope_is_comprehension(comp->scope_cur)) {
        compile_declare_namedexpr_in_comprehension(comp, pn_target, target);
    }
    compile_node(comp, pn_value);
    // The store consumes one copy and the other stays as the value of the expression. For `(y :=
    // 5)` the stack goes 5, then 5 5, then 5 once y is stored.
    nb_emit_bc_dup_top(comp->emit);
    compile_store_id(comp, target);
}

void compile_namedexpr(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

void compile_test_if_expr(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // test_if_expr: value, test_if_else (condition, else value).
    emit_t *emit = comp->emit;
    nb_parse_node_struct_t *pns_else = nb_parse_node_struct(pns->nodes[1]);
    size_t l_fail = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    // The condition is compiled first although the value comes first in the tree and in the
    // source: in `a if c else b`, `c` runs first and then just one of `a` and `b`.
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    nb_emit_bc_jump(emit, l_end);
    nb_emit_bc_label_assign(emit, l_fail);
    nb_emit_bc_adjust_stack_size(emit, -1); // the other branch's value is not there
    compile_node(comp, pns_else->nodes[1]);
    nb_emit_bc_label_assign(emit, l_end);
}

// Used where the value of the expression is needed; c_if_cond handles the same nodes when only a
// jump is wanted. The result is the deciding operand itself, not a bool: `0 or 5` gives 5 and `0
// and 5` gives 0.
void compile_or_and_test(compiler_t *comp, nb_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    bool is_or = nb_parse_node_struct_kind(pns) == RULE_or_test;
    size_t l_end = comp_next_label(comp);
    size_t n = nb_parse_node_struct_num_nodes(pns);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        // The jump keeps the operand when it is taken and pops it otherwise, so one value is on
        // the stack at l_end by every route. The last operand needs no test, because its value is
        // the result whatever its truth.
        if (i + 1 < n) {
            nb_emit_bc_jump_if_or_pop(emit, is_or, l_end);
        }
    }
    nb_emit_bc_label_assign(emit, l_end);
}

void compile_not_test_2(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    nb_emit_bc_unary_op(comp->emit, NB_UNARY_OP_NOT);
}

// The operator code of a comp_op result: a token, not-in or is / is-not.
static nb_binary_op_t compile_comparison_op(nb_parse_node_t pn_op) {
    if (nb_parse_node_is_token(pn_op)) {
        unsigned tok = unsigned(nb_parse_node_leaf_arg(pn_op));
        // `in` is picked out by hand because it is a keyword token and does not take part in the
        // offset mapping used for the symbol operators below.
        if (tok == NB_TOKEN_KW_IN) {
            return NB_BINARY_OP_IN;
        }
        static_assert(NB_TOKEN_OP_LESS - 52 == NB_BINARY_OP_LESS);
        static_assert(NB_TOKEN_OP_NOT_EQUAL - 52 == NB_BINARY_OP_NOT_EQUAL);
        // Tokens and operator codes must list the comparisons in the same order for the offset to
        // hold. The asserts pin only two of them, so an operator inserted or moved between these
        // in one enum needs the same change in the other.
        return nb_binary_op_t(tok - 52);
    }
    nb_parse_node_struct_t *pns = nb_parse_node_struct(pn_op);
    if (nb_parse_node_struct_kind(pns) == RULE_comp_op_not_in) {
        return NB_BINARY_OP_NOT_IN;
    }
    // comp_op_is: a null child for `is`, comp_op_is_not for `is not`.
    return nb_parse_node_is_null(pns->nodes[0]) ? NB_BINARY_OP_IS : NB_BINARY_OP_IS_NOT;
}

void compile_comparison(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // Operands alternate with operators. In a chain each middle operand is kept for the next
    // comparison; the first false result ends it.
    emit_t *emit = comp->emit;
    size_t n = nb_parse_node_struct_num_nodes(pns);
    // n counts operands and operators together: `a < b` has 3 nodes and `a < b < c` has 5. A
    // single comparison needs no label and no cleanup, and its l_fail of 0 is not used.
    bool chain = n > 3;
    size_t l_fail = chain ? comp_next_label(comp) : 0;
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        bool more = i + 2 < n;
        if (more) {
            // Trace for `a < b < c`: the stack is a b, the duplicate makes a b b, and the rotation
            // makes b a b. The comparison then consumes a and b and leaves the kept b under its
            // result, so `b` is evaluated only once.
            nb_emit_bc_dup_top(emit);
            nb_emit_bc_rot_three(emit);
        }
        nb_emit_bc_binary_op(emit, compile_comparison_op(pns->nodes[i]));
        if (more) {
            // A true result is popped, which leaves the kept operand on top as the left side of
            // the next comparison. A false result stays on the stack and jumps to l_fail with the
            // kept operand still beneath it.
            nb_emit_bc_jump_if_or_pop(emit, false, l_fail);
        }
    }
    if (chain) {
        size_t l_end = comp_next_label(comp);
        // The last comparison keeps no operand, so this path holds a single result and has to jump
        // over the cleanup, which expects two values.
        nb_emit_bc_jump(emit, l_end);
        nb_emit_bc_label_assign(emit, l_fail);
        nb_emit_bc_adjust_stack_size(emit, 1); // the kept operand under the false result
        // The kept operand lies under the result, so the two are swapped before the pop. Both
        // paths then reach l_end with exactly one value.
        nb_emit_bc_rot_two(emit);
        nb_emit_bc_pop_top(emit);
        nb_emit_bc_label_assign(emit, l_end);
    }
}

// Reached when a starred node is compiled as an ordinary value. Starred call arguments have their
// own rule and are unpacked by compile_trailer_paren_helper without coming here.
void compile_star_expr(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_syntax_error(comp, nb_parse_node_t(pns), NB_ERROR_TEXT("*x must be assignment target"));
}

// ---- Arithmetic
// -----------------------------------------------------------------------------------

void compile_binary_op(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // expr, xor_expr, and_expr: operands only, the operator follows from the rule.
    unsigned rule = nb_parse_node_struct_kind(pns);
    // The last arm takes every rule other than the two named, so a further rule dispatched to this
    // function would be compiled as AND unless it gets its own arm.
    nb_binary_op_t op = rule == RULE_expr       ? NB_BINARY_OP_OR
                        : rule == RULE_xor_expr ? NB_BINARY_OP_XOR
                                                : NB_BINARY_OP_AND;
    size_t n = nb_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // Applying the operator after each operand groups to the left: `a | b | c` becomes `(a | b) |
    // c`, and no more than two of its operands wait on the stack at once.
    for (size_t i = 1; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        nb_emit_bc_binary_op(comp->emit, op);
    }
}

void compile_term(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // shift_expr, arith_expr, term: operands alternate with operator tokens.
    static_assert(NB_TOKEN_OP_DBL_LESS - 36 == NB_BINARY_OP_LSHIFT);
    static_assert(NB_TOKEN_OP_PERCENT - 36 == NB_BINARY_OP_MODULO);
    size_t n = nb_parse_node_struct_num_nodes(pns);
    compile_node(comp, pns->nodes[0]);
    // For `a - b + c` the nodes are a, -, b, +, c, so i takes the values 1 and 3. Each right
    // operand is pushed before its operator is emitted, which gives `(a - b) + c`.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        unsigned tok = unsigned(nb_parse_node_leaf_arg(pns->nodes[i]));
        // The subtraction works only while the tokens from `<<` to `%` and their binary operator
        // codes are in the same order; the asserts above check two of them.
        nb_emit_bc_binary_op(comp->emit, nb_binary_op_t(tok - 36));
    }
}

void compile_factor_2(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // Node 0 is the sign and node 1 the operand. The operand goes first because the unary
    // operation works on the value on top of the stack.
    compile_node(comp, pns->nodes[1]);
    unsigned tok = unsigned(nb_parse_node_leaf_arg(pns->nodes[0]));
    nb_unary_op_t op = tok == NB_TOKEN_OP_PLUS    ? NB_UNARY_OP_POSITIVE
                       : tok == NB_TOKEN_OP_MINUS ? NB_UNARY_OP_NEGATIVE
                                                  : NB_UNARY_OP_INVERT;
    nb_emit_bc_unary_op(comp->emit, op);
}

void compile_power(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    nb_emit_bc_binary_op(comp->emit, NB_BINARY_OP_POWER);
}

// ---- Calls
// ----------------------------------------------------------------------------------------

void compile_trailer_paren_helper(compiler_t *comp, nb_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    emit_t *emit = comp->emit;
    nb_parse_node_t *args;
    size_t n_args = nb_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);

    // Positional values (star arguments included) come first, then the keyword pairs (** ones
    // included), each in source order: the call encoding wants every positional value below the
    // pairs, even for f(k=1, *a).
    size_t n_positional = n_positional_extra;
    unsigned star_bitmap = 0;
    bool seen_keyword = false, seen_star = false, seen_dbl_star = false;
    // This loop makes all the order checks and emits only positional values; the second loop emits
    // the pairs. For `f(k=1, *a)` it pushes `a`, sets bit 0 and counts one positional value, then
    // the second loop pushes 'k' and 1. So `a` is evaluated before the keyword's value.
    for (size_t i = 0; i < n_args; ++i) {
        nb_parse_node_t pn = args[i];
        if (nb_parse_node_is_struct_kind(pn, RULE_arglist_star)) {
            if (seen_dbl_star) {
                compile_syntax_error(comp, pn, NB_ERROR_TEXT("* arg after **"));
                return;
            }
            // The position is used as a bit number in star_bitmap, so a star argument may stand at
            // positions 0 to 29 only. Plain positional arguments are not bound by this and are
            // limited by the 255 check further down.
            if (n_positional > 29) {
                compile_syntax_error(comp, pn, NB_ERROR_TEXT("too many args"));
                return;
            }
            compile_node(comp, nb_parse_node_struct(pn)->nodes[0]);
            // Bits count from the lowest positional value, including the n_positional_extra values
            // the caller has already pushed. With one extra value, `*a` as first argument sets bit
            // 1.
            star_bitmap |= 1u << n_positional;
            ++n_positional;
            seen_star = true;
            continue;
        }
        if (nb_parse_node_is_struct_kind(pn, RULE_arglist_dbl_star)) {
            seen_dbl_star = true;
            continue;
        }
        bool is_keyword = false;
        if (nb_parse_node_is_struct_kind(pn, RULE_argument)) {
            nb_parse_node_t pn_second = nb_parse_node_struct(pn)->nodes[1];
            // An `argument` node has three forms, told apart by its second child: a comp_for for a
            // generator, an argument_3 for `x := v`, and otherwise the value of a keyword. The
            // first two count as positional and so must obey the order checks below.
            is_keyword = !nb_parse_node_is_struct_kind(pn_second, RULE_comp_for) &&
                         !nb_parse_node_is_struct_kind(pn_second, RULE_argument_3);
        }
        if (is_keyword) {
            // The key becomes a constant string in the second loop, which reads it as an
            // identifier leaf. Something like `f(a.b=1)` has to be stopped here.
            if (!nb_parse_node_is_id(nb_parse_node_struct(pn)->nodes[0])) {
                compile_syntax_error(comp, pn, NB_ERROR_TEXT("LHS of keyword arg must be an id"));
                return;
            }
            seen_keyword = true;
            continue;
        }
        // Star arguments have already left the loop body at this point, so `f(k=1, *a)` is
        // accepted while `f(k=1, b)` is an error.
        if (seen_keyword) {
            compile_syntax_error(comp, pn, NB_ERROR_TEXT("positional arg after keyword arg"));
            return;
        }
        if (seen_dbl_star) {
            compile_syntax_error(comp, pn, NB_ERROR_TEXT("positional arg after **"));
            return;
        }
        if (nb_parse_node_is_struct_kind(pn, RULE_argument)) {
            nb_parse_node_struct_t *pns_arg = nb_parse_node_struct(pn);
            if (nb_parse_node_is_struct_kind(pns_arg->nodes[1], RULE_comp_for)) {
                compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR); // f(x for x in y)
            } else {
                compile_namedexpr_helper(comp, pns_arg->nodes[0],
                                         nb_parse_node_struct(pns_arg->nodes[1])->nodes[0]);
            }
        } else {
            compile_node(comp, pn);
        }
        ++n_positional;
    }
    size_t n_keyword = 0;
    for (size_t i = 0; i < n_args; ++i) {
        nb_parse_node_t pn = args[i];
        if (nb_parse_node_is_struct_kind(pn, RULE_arglist_dbl_star)) {
            // A null key marks the entry as a mapping to unpack. It fills the place of the name,
            // so a ** argument takes two stack words and counts as one pair like any keyword.
            nb_emit_bc_load_null(emit);
            compile_node(comp, nb_parse_node_struct(pn)->nodes[0]);
            ++n_keyword;
        } else if (nb_parse_node_is_struct_kind(pn, RULE_argument)) {
            nb_parse_node_struct_t *pns_arg = nb_parse_node_struct(pn);
            if (nb_parse_node_is_struct_kind(pns_arg->nodes[1], RULE_comp_for) ||
                nb_parse_node_is_struct_kind(pns_arg->nodes[1], RULE_argument_3)) {
                // These two forms were already pushed as positional values by the first loop;
                // compiling them here would evaluate them twice.
                continue;
            }
            nb_emit_bc_load_const_str(emit, compile_leaf_qstr(pns_arg->nodes[0]));
            compile_node(comp, pns_arg->nodes[1]);
            ++n_keyword;
        }
    }
    if (n_positional > 255 || n_keyword > 255) {
        compile_syntax_error(comp, pn_arglist, NB_ERROR_TEXT("too many arguments"));
        return;
    }
    unsigned star_flags = (seen_star || seen_dbl_star) ? 1 : 0;
    // The bitmap goes on top of all the arguments and is pushed whenever star_flags is set, even
    // when no bit is: `f(**d)` pushes 0. The call must find it there exactly when the flag says
    // so.
    if (star_flags) {
        nb_emit_bc_load_const_small_int(emit, nb_int_t(star_bitmap));
    }
    // The two calls differ in what lies below the arguments: a method call expects the two words
    // left by LOAD_METHOD, a function call just the callable.
    if (is_method_call) {
        nb_emit_bc_call_method(emit, n_positional, n_keyword, star_flags);
    } else {
        nb_emit_bc_call_function(emit, n_positional, n_keyword, star_flags);
    }
}

// ---- Primaries
// --------------------------------------------------------------------------------------

// The items of a brace display's content: the first and the rest. False for a comprehension.
static bool compile_brace_items(nb_parse_node_t *content, nb_parse_node_t **first,
                                nb_parse_node_t **rest, size_t *n_rest) {
    *first = nullptr;
    *n_rest = 0;
    *rest = nullptr;
    // Empty braces count as success with a null first item, so callers must test first before
    // using it; n_rest is 0 for a single item as well.
    if (nb_parse_node_is_null(*content)) {
        return true;
    }
    if (nb_parse_node_is_struct_kind(*content, RULE_dictorsetmaker)) {
        // dictorsetmaker: first item, comp_for or dictorsetmaker_list (the others or null).
        nb_parse_node_struct_t *pns = nb_parse_node_struct(*content);
        if (nb_parse_node_is_struct_kind(pns->nodes[1], RULE_comp_for)) {
            return false;
        }
        *first = &pns->nodes[0];
        nb_parse_node_struct_t *pns_list = nb_parse_node_struct(pns->nodes[1]);
        *n_rest = nb_parse_node_extract_list(&pns_list->nodes[0], RULE_dictorsetmaker_list2, rest);
        return true;
    }
    *first = content;
    // A lone item has no dictorsetmaker around it, so the content slot itself is the item. The
    // results are pointers into the tree, not copies, and content must therefore point at storage
    // that outlives their use.
    return true;
}

// OrderedDict({k: v, ...}): the items go straight into the new object (no dict in between).
static bool compile_ordereddict_call(compiler_t *comp, nb_parse_node_t pn_atom,
                                     nb_parse_node_t pn_trailer) {
    // The match is on the name as written, not on what it is bound to at run time. All checks come
    // before the first emitted instruction, because after a false return the caller compiles the
    // same nodes in the ordinary way.
    if (!nb_parse_node_is_id(pn_atom) || compile_leaf_qstr(pn_atom) != NB_QSTR_OrderedDict ||
        !nb_parse_node_is_struct_kind(pn_trailer, RULE_trailer_paren)) {
        return false;
    }
    nb_parse_node_t pn_arg = nb_parse_node_struct(pn_trailer)->nodes[0];
    if (!nb_parse_node_is_struct_kind(pn_arg, RULE_atom_brace)) {
        return false;
    }
    nb_parse_node_t *first, *rest;
    size_t n_rest;
    if (!compile_brace_items(&nb_parse_node_struct(pn_arg)->nodes[0], &first, &rest, &n_rest)) {
        return false;
    }
    // A null first item is let through, so `OrderedDict({})` becomes a call without arguments.
    // Sets and mixed displays go back to the ordinary path, where compile_atom_brace reports a
    // mixture.
    if (first != nullptr && !nb_parse_node_is_struct_kind(*first, RULE_dictorsetmaker_item)) {
        return false;
    }
    for (size_t i = 0; i < n_rest; ++i) {
        if (!nb_parse_node_is_struct_kind(rest[i], RULE_dictorsetmaker_item)) {
            return false;
        }
    }
    emit_t *emit = comp->emit;
    compile_load_id(comp, NB_QSTR_OrderedDict);
    nb_emit_bc_call_function(emit, 0, 0, 0);
    for (size_t i = 0; first != nullptr && i <= n_rest; ++i) {
        // Index 0 is the first item and index i is rest[i - 1]. With three pairs n_rest is 2 and i
        // runs from 0 to 2. The pairs are stored in source order, and the object stays below them
        // on the stack throughout.
        nb_parse_node_struct_t *item = nb_parse_node_struct(i == 0 ? *first : rest[i - 1]);
        compile_node(comp, item->nodes[1]);
        compile_node(comp, item->nodes[0]);
        nb_emit_bc_store_map(emit);
    }
    return true;
}

void compile_atom_with_trailers(compiler_t *comp, nb_parse_node_t pn_atom,
                                nb_parse_node_t *trailers, size_t n_trailers) {
    emit_t *emit = comp->emit;
    size_t i = 0;
    scope_t *scope = comp->scope_cur;
    // Only the form without arguments inside a function scope is rewritten. `super(A, self)` takes
    // the ordinary path as a call of whatever `super` names.
    if (n_trailers > 0 && scope->kind == SCOPE_FUNCTION && nb_parse_node_is_id(pn_atom) &&
        compile_leaf_qstr(pn_atom) == NB_QSTR_super &&
        nb_parse_node_is_struct_kind(trailers[0], RULE_trailer_paren) &&
        nb_parse_node_is_null(nb_parse_node_struct(trailers[0])->nodes[0])) {
        // super(): super, the class cell, the first parameter.
        if (scope->num_pos_args <= scope->num_free) {
            // Free variables are set against the positional count, so a count made up of them
            // alone leaves no parameter to serve as self: 1 positional with 1 free ends here, 2
            // with 1 goes on.
            compile_syntax_error(comp, trailers[0], NB_ERROR_TEXT("super() can't find self"));
            return;
        }
        compile_load_id(comp, NB_QSTR_super);
        // The source never writes `__class__`, but loading it by name makes the scope pass record
        // its use, as for any other name, so that later passes can find the class.
        compile_load_id(comp, NB_QSTR___class__);
        compile_load_id(comp, scope->id_info[0].qst);
        if (n_trailers >= 3 && nb_parse_node_is_struct_kind(trailers[1], RULE_trailer_period) &&
            nb_parse_node_is_struct_kind(trailers[2], RULE_trailer_paren)) {
            // For `super().name(...)` the three words just pushed are consumed directly by this
            // form of LOAD_METHOD, so no super object is created. Any other use needs the object
            // and makes it with the two-argument call below.
            nb_emit_bc_load_method(
                emit, compile_leaf_qstr(nb_parse_node_struct(trailers[1])->nodes[0]), true);
            compile_trailer_paren_helper(comp, nb_parse_node_struct(trailers[2])->nodes[0], true,
                                         0);
            // The call, the attribute and its argument list have all been compiled, so the loop
            // below goes on with the fourth trailer.
            i = 3;
        } else {
            nb_emit_bc_call_function(emit, 2, 0, 0);
            i = 1;
        }
    } else if (n_trailers > 0 && compile_ordereddict_call(comp, pn_atom, trailers[0])) {
        i = 1;
    } else {
        compile_node(comp, pn_atom);
    }
    for (; i < n_trailers; ++i) {
        // In `a.b.c(x)`, `.b` is followed by another attribute and is loaded normally, while `.c`
        // and `(x)` are compiled together as a method call. The extra increment then steps over
        // the argument list.
        if (i + 1 < n_trailers && nb_parse_node_is_struct_kind(trailers[i], RULE_trailer_period) &&
            nb_parse_node_is_struct_kind(trailers[i + 1], RULE_trailer_paren)) {
            // obj.name(...): function and self travel as two stack words
            nb_emit_bc_load_method(
                emit, compile_leaf_qstr(nb_parse_node_struct(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, nb_parse_node_struct(trailers[i + 1])->nodes[0],
                                         true, 0);
            ++i;
        } else {
            compile_node(comp, trailers[i]);
        }
    }
}

void compile_atom_expr_normal(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_t *trailers;
    size_t n = nb_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_with_trailers(comp, pns->nodes[0], trailers, n);
}

void compile_atom_expr_await(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // The test looks at the innermost scope, and comprehension scopes are not function scopes, so
    // an await compiled inside one is refused even when a function surrounds it. The yield check
    // below behaves alike.
    if (!compile_in_function(comp)) {
        compile_syntax_error(comp, nb_parse_node_t(pns), NB_ERROR_TEXT("'await' outside function"));
        return;
    }
    nb_parse_node_t *trailers;
    size_t n = nb_parse_node_extract_list(&pns->nodes[1], RULE_atom_expr_trailers, &trailers);
    compile_atom_with_trailers(comp, pns->nodes[0], trailers, n);
    emit_t *emit = comp->emit;
    nb_emit_bc_load_method(emit, NB_QSTR___await__, false);
    // `__await__` already returns an iterator, so unlike compile_yield_from no GET_ITER is needed.
    // The None pushed next is the first value sent into it.
    nb_emit_bc_call_method(emit, 0, 0, 0);
    nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    nb_emit_bc_yield(emit, NB_EMIT_YIELD_FROM);
}

void compile_trailer_paren(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    nb_emit_bc_subscr(comp->emit, NB_EMIT_SUBSCR_LOAD);
}

void compile_trailer_period(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_emit_bc_attr(comp->emit, compile_leaf_qstr(pns->nodes[0]), NB_EMIT_ATTR_LOAD);
}

// ---- Displays
// -----------------------------------------------------------------------------------------

// (): the empty tuple, a tuple display or a generator expression.
void compile_atom_paren(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_t inner = pns->nodes[0];
    if (nb_parse_node_is_null(inner)) {
        nb_emit_bc_build(comp->emit, 0, NB_EMIT_BUILD_TUPLE);
        return;
    }
    // Parentheses around a single expression only group it and build nothing; the same case in
    // compile_atom_bracket must still build a one-element list.
    if (!nb_parse_node_is_struct_kind(inner, RULE_testlist_comp)) {
        compile_node(comp, inner);
        return;
    }
    nb_parse_node_struct_t *pns_list = nb_parse_node_struct(inner);
    // A two-element tuple also has two children, so the test needs the kind of the second one as
    // well as the count.
    if (compile_node_is_comprehension(pns_list)) {
        compile_comprehension(comp, pns_list, SCOPE_GEN_EXPR);
        return;
    }
    size_t n = nb_parse_node_struct_num_nodes(pns_list);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns_list->nodes[i]);
    }
    nb_emit_bc_build(comp->emit, n, NB_EMIT_BUILD_TUPLE);
}

void compile_atom_bracket(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_t inner = pns->nodes[0];
    if (nb_parse_node_is_null(inner)) {
        nb_emit_bc_build(comp->emit, 0, NB_EMIT_BUILD_LIST);
        return;
    }
    if (!nb_parse_node_is_struct_kind(inner, RULE_testlist_comp)) {
        compile_node(comp, inner);
        nb_emit_bc_build(comp->emit, 1, NB_EMIT_BUILD_LIST);
        return;
    }
    nb_parse_node_struct_t *pns_list = nb_parse_node_struct(inner);
    if (compile_node_is_comprehension(pns_list)) {
        compile_comprehension(comp, pns_list, SCOPE_LIST_COMP);
        return;
    }
    size_t n = nb_parse_node_struct_num_nodes(pns_list);
    for (size_t i = 0; i < n; ++i) {
        compile_node(comp, pns_list->nodes[i]);
    }
    nb_emit_bc_build(comp->emit, n, NB_EMIT_BUILD_LIST);
}

void compile_atom_brace(compiler_t *comp, nb_parse_node_struct_t *pns) {
    emit_t *emit = comp->emit;
    nb_parse_node_t *first, *rest;
    size_t n_rest;
    // On a false return first is null and the node holds an element and its comp_for. Whether that
    // element is a key:value pair decides between a dict and a set comprehension.
    if (!compile_brace_items(&pns->nodes[0], &first, &rest, &n_rest)) {
        nb_parse_node_struct_t *pns_comp = nb_parse_node_struct(pns->nodes[0]);
        bool is_dict = nb_parse_node_is_struct_kind(pns_comp->nodes[0], RULE_dictorsetmaker_item);
        compile_comprehension(comp, pns_comp, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
        return;
    }
    if (first == nullptr) {
        // `{}` is an empty dict, never an empty set.
        nb_emit_bc_build(emit, 0, NB_EMIT_BUILD_MAP);
        return;
    }
    size_t n = n_rest + 1;
    // The first item settles the kind of the whole display and the others have to agree: `{1: 2,
    // 3}` fails at 3, and `{1, 2: 3}` fails at the pair.
    bool is_dict = nb_parse_node_is_struct_kind(*first, RULE_dictorsetmaker_item);
    if (is_dict) {
        // The map is made before its items, so n here announces how many pairs follow and takes
        // nothing off the stack. A set is the reverse: all n values are pushed first and built at
        // the end.
        nb_emit_bc_build(emit, n, NB_EMIT_BUILD_MAP);
    }
    for (size_t i = 0; i < n; ++i) {
        nb_parse_node_t item = i == 0 ? *first : rest[i - 1];
        bool item_is_pair = nb_parse_node_is_struct_kind(item, RULE_dictorsetmaker_item);
        if (is_dict) {
            if (!item_is_pair) {
                compile_syntax_error(comp, item, NB_ERROR_TEXT("expecting key:value for dict"));
                return;
            }
            nb_parse_node_struct_t *pns_item = nb_parse_node_struct(item);
            // STORE_MAP expects the key on top of the value, so the value is compiled, and
            // therefore evaluated, first. compile_ordereddict_call and compile_dictorsetmaker_item
            // keep the same order.
            compile_node(comp, pns_item->nodes[1]);
            compile_node(comp, pns_item->nodes[0]);
            nb_emit_bc_store_map(emit);
        } else {
            if (item_is_pair) {
                compile_syntax_error(comp, item, NB_ERROR_TEXT("expecting just a value for set"));
                return;
            }
            compile_node(comp, item);
        }
    }
    if (!is_dict) {
        nb_emit_bc_build(emit, n, NB_EMIT_BUILD_SET);
    }
}

// Pushes a pair without storing it, for an item that is compiled as a node by itself; the store is
// left to the code that asked for it.
void compile_dictorsetmaker_item(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

// ---- Slices
// -------------------------------------------------------------------------------------------

// The part of a slice after its first colon (the start is already pushed).
static void compile_subscript_3_helper(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // Every path pushes a stop, with None for a missing one, and a step only if one is written,
    // then builds from 2 or 3 values. `x[1:]` gives 1, None and a build of 2; `x[::2]` gives None,
    // None, 2 and a build of 3.
    emit_t *emit = comp->emit;
    nb_parse_node_t pn = pns->nodes[0];
    if (nb_parse_node_is_struct_kind(pn, RULE_subscript_3c)) {
        // ::step or ::
        nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
        nb_parse_node_t pn_step = nb_parse_node_struct(pn)->nodes[0];
        if (nb_parse_node_is_null(pn_step)) {
            nb_emit_bc_build(emit, 2, NB_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            nb_emit_bc_build(emit, 3, NB_EMIT_BUILD_SLICE);
        }
        return;
    }
    if (nb_parse_node_is_struct_kind(pn, RULE_subscript_3d)) {
        // :stop:step or :stop:
        nb_parse_node_struct_t *pns_d = nb_parse_node_struct(pn);
        compile_node(comp, pns_d->nodes[0]);
        nb_parse_node_t pn_step = nb_parse_node_struct(pns_d->nodes[1])->nodes[0];
        // A trailing colon without a step adds nothing: `x[1:5:]` emits the same code as `x[1:5]`.
        if (nb_parse_node_is_null(pn_step)) {
            nb_emit_bc_build(emit, 2, NB_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            nb_emit_bc_build(emit, 3, NB_EMIT_BUILD_SLICE);
        }
        return;
    }
    if (nb_parse_node_is_null(pn)) {
        nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pn);
    }
    nb_emit_bc_build(emit, 2, NB_EMIT_BUILD_SLICE);
}

void compile_subscript_2(compiler_t *comp, nb_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_subscript_3_helper(comp, nb_parse_node_struct(pns->nodes[1]));
}

void compile_subscript_3(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // The helper counts on a start being on the stack, so None stands in for the one left out:
    // `x[:5]` pushes None and 5.
    nb_emit_bc_load_const_tok(comp->emit, NB_TOKEN_KW_NONE);
    compile_subscript_3_helper(comp, pns);
}

// ---- yield
// -------------------------------------------------------------------------------------------

void compile_yield_from(compiler_t *comp) {
    nb_emit_bc_get_iter(comp->emit, false);
    // YIELD_FROM works on an iterator with the value to send on top of it, and None is what starts
    // the iteration.
    nb_emit_bc_load_const_tok(comp->emit, NB_TOKEN_KW_NONE);
    nb_emit_bc_yield(comp->emit, NB_EMIT_YIELD_FROM);
}

void compile_yield_expr(compiler_t *comp, nb_parse_node_struct_t *pns) {
    if (!compile_in_function(comp)) {
        compile_syntax_error(comp, nb_parse_node_t(pns), NB_ERROR_TEXT("'yield' outside function"));
        return;
    }
    nb_parse_node_t pn_arg = pns->nodes[0];
    if (nb_parse_node_is_null(pn_arg)) {
        // A bare `yield` yields None, so YIELD_VALUE finds a value on the stack in this case too.
        nb_emit_bc_load_const_tok(comp->emit, NB_TOKEN_KW_NONE);
        nb_emit_bc_yield(comp->emit, NB_EMIT_YIELD_VALUE);
    } else if (nb_parse_node_is_struct_kind(pn_arg, RULE_yield_arg_from)) {
        // Only the written `yield from` is refused in a coroutine. Await uses the same YIELD_FROM
        // instruction but emits it on its own and does not pass this check.
        if (comp->scope_cur->scope_flags & NB_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, nb_parse_node_t(pns),
                                 NB_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, nb_parse_node_struct(pn_arg)->nodes[0]);
        compile_yield_from(comp);
    } else {
        compile_node(comp, pn_arg);
        nb_emit_bc_yield(comp->emit, NB_EMIT_YIELD_VALUE);
    }
}
