// The constructs that create scopes: functions, lambdas, classes, comprehensions; their
// parameters, defaults, closures and decorators; global and nonlocal declarations; and the code
// of each kind of scope.

#include "py/compile_internal.h"

// ---- Declarations ------------------------------------------------------------------------------

static void compile_declare_global(compiler_t *comp, nb_parse_node_t pn, qstr qst) {
    bool added;
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, &added);
    // Two kinds pass: UNDECIDED, which a name new to this scope gets from the call above, and
    // GLOBAL_EXPLICIT, so that repeating a declaration is harmless. Anything else was bound or
    // used before; in "def f(a): global a" the parameter a is already LOCAL and the error is
    // reported.
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        compile_syntax_error(comp, pn, NB_ERROR_TEXT("identifier redefined as global"));
        return;
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    // The module's own entry for the name, if it has one, is marked too, so that both scopes agree
    // on the kind. A null result means there is no such entry, and none is created.
    id_info_t *id_module = scope_find_global(comp->scope_cur, qst);
    if (id_module != nullptr) {
        id_module->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
}

// Declares qst nonlocal in the current scope by trying to close over an enclosing binding. A name
// that is already FREE is accepted silently, which covers a repeated declaration; any other
// decided kind is an error.
static void compile_declare_nonlocal(compiler_t *comp, nb_parse_node_t pn, qstr qst) {
    bool added;
    id_info_t *id = scope_find_or_add_id(comp->scope_cur, qst, ID_INFO_KIND_UNDECIDED, &added);
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        if (id->kind != ID_INFO_KIND_FREE) {
            compile_syntax_error(comp, pn, NB_ERROR_TEXT("identifier redefined as nonlocal"));
        }
        return;
    }
    // GLOBAL_IMPLICIT serves as a "not found" mark here: it is set before the search, and
    // scope_check_to_close_over changes the kind when an enclosing scope binds the name. If the
    // mark is still there afterwards, there was nothing to refer to.
    id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    scope_check_to_close_over(comp->scope_cur, id);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        compile_syntax_error(comp, pn, NB_ERROR_TEXT("no binding for nonlocal found"));
    }
}

// Declarations emit no code. They only change the kinds in the scope's name table, which the later
// passes reuse, so everything is done in the scope pass. Running them again would meet kinds that
// have been decided since.
void compile_global_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    if (comp->pass != NB_PASS_SCOPE) {
        return;
    }
    nb_parse_node_t *names;
    size_t n = nb_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &names);
    for (size_t i = 0; i < n; ++i) {
        compile_declare_global(comp, nb_parse_node_t(pns), compile_leaf_qstr(names[i]));
    }
}

void compile_nonlocal_stmt(compiler_t *comp, nb_parse_node_struct_t *pns) {
    if (comp->pass != NB_PASS_SCOPE) {
        return;
    }
    // The module scope has no enclosing scope to search, so the statement is refused as a whole
    // before any name is looked at.
    if (comp->scope_cur->kind == SCOPE_MODULE) {
        compile_syntax_error(comp, nb_parse_node_t(pns),
                             NB_ERROR_TEXT("can't declare nonlocal in outer code"));
        return;
    }
    nb_parse_node_t *names;
    size_t n = nb_parse_node_extract_list(&pns->nodes[0], RULE_name_list, &names);
    for (size_t i = 0; i < n; ++i) {
        compile_declare_nonlocal(comp, nb_parse_node_t(pns), compile_leaf_qstr(names[i]));
    }
}

// Makes the target of a named expression inside a comprehension belong to the nearest enclosing
// scope that is not a comprehension, then declares it global or nonlocal in the comprehension
// itself. The current scope must be a comprehension, since its parent is followed without a null
// test.
void compile_declare_namedexpr_in_comprehension(compiler_t *comp, nb_parse_node_t pn, qstr qst) {
    scope_t *scope = comp->scope_cur;
    scope_t *target = scope->parent;
    while (compile_scope_is_comprehension(target)) {
        target = target->parent;
    }
    // Bind the name in the target scope as a store there would.
    comp->scope_cur = target;
    // The store works on comp->scope_cur, so the target scope is swapped in just for this call and
    // the comprehension is put back right after. The lookup of id_target below relies on the store
    // having left an entry there.
    compile_store_id(comp, qst);
    comp->scope_cur = scope;
    id_info_t *id_target = scope_find(target, qst);
    // The target scope has declared the name global, so the comprehension must use the global as
    // well. Its entry is forced to that kind whether it is new or already existed, and no further
    // declaration is needed.
    if (id_target->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
        bool added;
        scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_EXPLICIT, &added)->kind =
            ID_INFO_KIND_GLOBAL_EXPLICIT;
        return;
    }
    id_info_t *id = scope_find(scope, qst);
    // The declare functions below reject GLOBAL_IMPLICIT as a redefinition. Resetting it to
    // UNDECIDED lets a name that already has such an entry in the comprehension be declared after
    // all.
    if (id != nullptr && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = ID_INFO_KIND_UNDECIDED;
    }
    if (target->kind == SCOPE_MODULE) {
        compile_declare_global(comp, pn, qst);
    } else {
        compile_declare_nonlocal(comp, pn, qst);
    }
}

// ---- Parameters --------------------------------------------------------------------------------

// Scope pass: records one parameter of the scope being compiled.
static void compile_scope_param(compiler_t *comp, nb_parse_node_t pn) {
    scope_t *scope = comp->scope_cur;
    // Nothing may follow a ** parameter, so once its flag is set, any further item in the list is
    // an error.
    if (scope->scope_flags & NB_SCOPE_FLAG_VARKEYWORDS) {
        compile_syntax_error(comp, pn, NB_ERROR_TEXT("invalid syntax"));
        return;
    }
    qstr name;
    uint8_t flags = ID_FLAG_IS_PARAM;
    // Stays true for parameters that take one argument each. *args and **kw are recorded by a
    // scope flag instead and are left out of the counts.
    bool counted = true;
    if (nb_parse_node_is_id(pn)) {
        name = compile_leaf_qstr(pn);
    } else {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        unsigned rule = nb_parse_node_struct_kind(pns);
        if (rule == RULE_typedargslist_star || rule == RULE_varargslist_star) {
            // have_star is set by *args and by a bare * alike, so a second star of either form is
            // caught here.
            if (comp->have_star) {
                compile_syntax_error(comp, pn, NB_ERROR_TEXT("invalid syntax"));
                return;
            }
            comp->have_star = true;
            nb_parse_node_t pn_name = pns->nodes[0];
            if (nb_parse_node_is_null(pn_name)) {
                return; // a bare *: later parameters are keyword-only
            }
            if (nb_parse_node_is_struct(pn_name)) {
                pn_name = nb_parse_node_struct(pn_name)->nodes[0]; // tfpdef: name, annotation
            }
            name = compile_leaf_qstr(pn_name);
            flags |= ID_FLAG_IS_STAR_PARAM;
            scope->scope_flags |= NB_SCOPE_FLAG_VARARGS;
            counted = false;
        } else if (rule == RULE_typedargslist_dbl_star || rule == RULE_varargslist_dbl_star) {
            name = compile_leaf_qstr(pns->nodes[0]);
            flags |= ID_FLAG_IS_DBL_STAR_PARAM;
            scope->scope_flags |= NB_SCOPE_FLAG_VARKEYWORDS;
            counted = false;
        } else {
            name = compile_leaf_qstr(pns->nodes[0]); // name with annotation and/or default
        }
    }
    // A parameter counts as keyword-only once a star has been seen. For "def f(a, b=1, *args, c,
    // **kw)" the result is num_pos_args 2 for a and b, num_kwonly_args 1 for c, and the two flags
    // for args and kw.
    if (counted) {
        if (comp->have_star) {
            scope->num_kwonly_args = uint16_t(scope->num_kwonly_args + 1);
        } else {
            scope->num_pos_args = uint16_t(scope->num_pos_args + 1);
        }
    }
    bool added;
    id_info_t *id = scope_find_or_add_id(scope, name, ID_INFO_KIND_LOCAL, &added);
    // An entry that already existed means the name occurred earlier in the same list, as in "def
    // f(a, a)". This works because the parameters are entered before the body is compiled, so no
    // use in the body can have added the name first.
    if (!added) {
        compile_syntax_error(comp, pn, NB_ERROR_TEXT("argument name reused"));
        return;
    }
    id->flags = flags;
}

static void compile_scope_params(compiler_t *comp, nb_parse_node_t pn_params, unsigned list_rule) {
    // The flag belongs to one parameter list at a time; a value left from another list would turn
    // positional parameters into keyword-only ones.
    comp->have_star = false;
    nb_parse_node_t *items;
    size_t n = nb_parse_node_extract_list(&pn_params, list_rule, &items);
    for (size_t i = 0; i < n; ++i) {
        compile_scope_param(comp, items[i]);
    }
}

// In the enclosing scope: compiles one parameter's default, if any.
static void compile_param_default(compiler_t *comp, nb_parse_node_t pn) {
    nb_parse_node_t pn_name = pn;
    nb_parse_node_t pn_default = NB_PARSE_NODE_NULL;
    if (nb_parse_node_is_struct(pn)) {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        unsigned rule = nb_parse_node_struct_kind(pns);
        if (rule == RULE_typedargslist_star || rule == RULE_varargslist_star) {
            comp->have_star = true;
            return;
        }
        if (rule == RULE_typedargslist_dbl_star || rule == RULE_varargslist_dbl_star) {
            return;
        }
        pn_name = pns->nodes[0];
        // A typedargslist_name has the annotation in node 1 and the default in node 2. The lambda
        // form has no annotation, so its default is in node 1.
        pn_default = rule == RULE_typedargslist_name ? pns->nodes[2] : pns->nodes[1];
    }
    if (nb_parse_node_is_null(pn_default)) {
        // Before a star, a parameter without a default may not follow one with a default, as in
        // "def f(a=1, b)". After a star the order is free, since keyword-only parameters are
        // matched by name.
        if (!comp->have_star && comp->num_default_params > 0) {
            compile_syntax_error(comp, pn,
                                 NB_ERROR_TEXT("non-default argument follows default argument"));
        }
        return;
    }
    // A positional default is just left on the stack. The values are gathered into one tuple
    // later, either at the first keyword-only default or at the end of the list.
    if (!comp->have_star) {
        comp->num_default_params = uint16_t(comp->num_default_params + 1);
        compile_node(comp, pn_default);
        return;
    }
    // A keyword-only default: the positional defaults so far become their tuple first.
    comp->num_dict_params = uint16_t(comp->num_dict_params + 1);
    // Done once per list, at the first keyword-only default. The stack then holds the tuple, or
    // null if there are no positional defaults, with an empty map on top. For "def f(a=1, b=2, *,
    // c=3)" the code pushes 1 and 2, builds a tuple of 2, builds the map, then stores 3 under "c".
    if (comp->num_dict_params == 1) {
        if (comp->num_default_params > 0) {
            nb_emit_bc_build(comp->emit, comp->num_default_params, NB_EMIT_BUILD_TUPLE);
        } else {
            nb_emit_bc_load_null(comp->emit);
        }
        nb_emit_bc_build(comp->emit, 0, NB_EMIT_BUILD_MAP);
    }
    compile_node(comp, pn_default);
    nb_emit_bc_load_const_str(comp->emit, compile_leaf_qstr(pn_name));
    nb_emit_bc_store_map(comp->emit);
}

// Defaults then the function of this_scope (funcdef and lambdef).
static void compile_funcdef_lambdef(compiler_t *comp, scope_t *this_scope,
                                    nb_parse_node_t pn_params, unsigned list_rule) {
    // A default may itself contain a lambda, which runs this function again on the same fields of
    // comp. In "def f(a=lambda x=1: x)" the outer count is already 1 when the inner list resets it
    // to 0, so the values must be saved here and restored at the end.
    uint8_t old_have_star = comp->have_star;
    uint16_t old_num_dict_params = comp->num_dict_params;
    uint16_t old_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    nb_parse_node_t *items;
    size_t n = nb_parse_node_extract_list(&pn_params, list_rule, &items);
    for (size_t i = 0; i < n; ++i) {
        compile_param_default(comp, items[i]);
    }
    // With positional defaults only, the tuple is still to be built, and null takes the place of
    // the map. So the function is made with either both entries on the stack or, when there are no
    // defaults at all, neither.
    if (comp->num_default_params > 0 && comp->num_dict_params == 0) {
        nb_emit_bc_build(comp->emit, comp->num_default_params, NB_EMIT_BUILD_TUPLE);
        nb_emit_bc_load_null(comp->emit);
    }
    if (comp->num_dict_params > 0) {
        this_scope->scope_flags |= NB_SCOPE_FLAG_DEFKWARGS;
    }
    this_scope->num_def_pos_args = comp->num_default_params;
    compile_close_over_variables_etc(comp, this_scope, comp->num_default_params,
                                     comp->num_dict_params);

    comp->have_star = old_have_star;
    comp->num_dict_params = old_num_dict_params;
    comp->num_default_params = old_num_default_params;
}

// Emits the code that turns this_scope into a function object on the stack. Any defaults must
// already have been pushed, because the closed-over cells are loaded on top of them.
void compile_close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                                      size_t n_kw_defaults) {
    // The cells the new code closes over, in the enclosing scope's order (the order the new
    // scope numbers its free variables in).
    size_t n_free = 0;
    scope_t *scope = comp->scope_cur;
    // Names of the module scope are reached as globals and not through cells, so a function made
    // directly in a module has nothing to capture.
    if (scope->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            const id_info_t *id = &scope->id_info[i];
            // FREE counts as well as CELL: a scope in the middle may hold a cell only to hand it
            // on, as when an inner function uses a variable from two levels up.
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; ++j) {
                const id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    // The fast form of the load pushes the cell itself and not the value in it, so
                    // the new function shares the variable and sees later assignments.
                    nb_emit_bc_load_local(comp->emit, id->local_num, NB_EMIT_IDOP_LOCAL_FAST);
                    ++n_free;
                }
            }
        }
    }
    if (n_free == 0) {
        nb_emit_bc_make_function(comp->emit, this_scope, n_pos_defaults, n_kw_defaults);
        return;
    }
    if (n_free > 255) {
        compile_syntax_error(comp, this_scope->pn, NB_ERROR_TEXT("too many closed-over variables"));
        // compile_syntax_error returns and emission goes on, so the count is brought back within
        // the limit before it is handed to the emitter.
        n_free = 255;
    }
    nb_emit_bc_make_closure(comp->emit, this_scope, n_free, n_pos_defaults, n_kw_defaults);
}

// ---- Definitions
// ---------------------------------------------------------------------------------

qstr compile_funcdef_helper(compiler_t *comp, nb_parse_node_struct_t *pns, uint16_t emit_options,
                            bool is_async) {
    // funcdef: name, parameters, return annotation, body, slot.
    if (comp->pass == NB_PASS_SCOPE) {
        scope_t *s =
            compile_scope_new_and_link(comp, SCOPE_FUNCTION, nb_parse_node_t(pns), emit_options);
        pns->nodes[4] = nb_parse_node_t(s);
    }
    scope_t *this_scope = compile_scope_from_slot(pns->nodes[4]);
    if (is_async) {
        this_scope->scope_flags |= NB_SCOPE_FLAG_GENERATOR | NB_SCOPE_FLAG_ASYNC;
    }
    compile_funcdef_lambdef(comp, this_scope, pns->nodes[1], RULE_typedargslist);
    // The function object is left on the stack and only its name is returned, so that
    // compile_decorated can apply its calls before the name is bound.
    return compile_leaf_qstr(pns->nodes[0]);
}

void compile_funcdef(compiler_t *comp, nb_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, comp->scope_cur->emit_options, false);
    compile_store_id(comp, name);
}

void compile_lambdef(compiler_t *comp, nb_parse_node_struct_t *pns) {
    // lambdef: parameters, body, slot.
    if (comp->pass == NB_PASS_SCOPE) {
        scope_t *s = compile_scope_new_and_link(comp, SCOPE_LAMBDA, nb_parse_node_t(pns),
                                                comp->scope_cur->emit_options);
        pns->nodes[2] = nb_parse_node_t(s);
    }
    compile_funcdef_lambdef(comp, compile_scope_from_slot(pns->nodes[2]), pns->nodes[0],
                            RULE_varargslist);
}

static qstr compile_classdef_helper(compiler_t *comp, nb_parse_node_struct_t *pns,
                                    uint16_t emit_options) {
    // classdef: name, bases, body, slot.
    if (comp->pass == NB_PASS_SCOPE) {
        scope_t *s =
            compile_scope_new_and_link(comp, SCOPE_CLASS, nb_parse_node_t(pns), emit_options);
        pns->nodes[3] = nb_parse_node_t(s);
    }
    qstr name = compile_leaf_qstr(pns->nodes[0]);
    // The call is laid out as the class builder, the function of the class body, the class name,
    // then the bases. "class A(B)" therefore calls the builder with three arguments: the function,
    // "A" and B.
    nb_emit_bc_load_build_class(comp->emit);
    compile_close_over_variables_etc(comp, compile_scope_from_slot(pns->nodes[3]), 0, 0);
    nb_emit_bc_load_const_str(comp->emit, name);
    nb_parse_node_t pn_bases = pns->nodes[1];
    if (nb_parse_node_is_struct_kind(pn_bases, RULE_classdef_2)) {
        pn_bases = NB_PARSE_NODE_NULL; // empty parentheses
    }
    // The 2 accounts for the body function and the name, which are already on the stack as the
    // first positional arguments.
    compile_trailer_paren_helper(comp, pn_bases, false, 2);
    return name;
}

void compile_classdef(compiler_t *comp, nb_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, comp->scope_cur->emit_options);
    compile_store_id(comp, name);
}

void compile_decorated(compiler_t *comp, nb_parse_node_struct_t *pns) {
    nb_parse_node_t *decorators;
    size_t n = nb_parse_node_extract_list(&pns->nodes[0], RULE_decorators, &decorators);
    uint16_t emit_options = comp->scope_cur->emit_options;
    size_t n_ordinary = 0;
    for (size_t i = 0; i < n; ++i) {
        // decorator: dotted name, optional call.
        nb_parse_node_struct_t *pns_dec = nb_parse_node_struct(decorators[i]);
        nb_parse_node_t *parts;
        size_t n_parts = nb_parse_node_extract_list(&pns_dec->nodes[0], RULE_dotted_name, &parts);
        qstr first = compile_leaf_qstr(parts[0]);
        // A nimbus decorator is handled entirely at compile time: it pushes nothing and is not
        // counted in n_ordinary. Only the exact form without a call, @nimbus.bytecode, is
        // accepted, and it sets the option passed to the definition below.
        if (first == NB_QSTR_nimbus) {
            if (n_parts == 2 && compile_leaf_qstr(parts[1]) == NB_QSTR_bytecode &&
                nb_parse_node_is_null(pns_dec->nodes[1])) {
                emit_options = NB_EMIT_OPT_BYTECODE;
            } else {
                compile_syntax_error(comp, decorators[i],
                                     NB_ERROR_TEXT("invalid nimbus decorator"));
            }
            continue;
        }
        // The decorator is evaluated before the definition and stays on the stack: the first name
        // is loaded, each further part is an attribute of the result, and an optional call
        // replaces that with its return value.
        compile_load_id(comp, first);
        for (size_t j = 1; j < n_parts; ++j) {
            nb_emit_bc_attr(comp->emit, compile_leaf_qstr(parts[j]), NB_EMIT_ATTR_LOAD);
        }
        if (!nb_parse_node_is_null(pns_dec->nodes[1])) {
            nb_parse_node_struct_t *pns_call = nb_parse_node_struct(pns_dec->nodes[1]);
            compile_trailer_paren_helper(comp, pns_call->nodes[0], false, 0);
        }
        ++n_ordinary;
    }

    nb_parse_node_struct_t *pns_body = nb_parse_node_struct(pns->nodes[1]);
    qstr name;
    switch (nb_parse_node_struct_kind(pns_body)) {
    case RULE_funcdef:
        name = compile_funcdef_helper(comp, pns_body, emit_options, false);
        break;
    case RULE_classdef:
        name = compile_classdef_helper(comp, pns_body, emit_options);
        break;
    default: // async_funcdef: the funcdef
        name = compile_funcdef_helper(comp, nb_parse_node_struct(pns_body->nodes[0]), emit_options,
                                      true);
        break;
    }
    // The innermost decorator was pushed last and applies first.
    for (size_t i = 0; i < n_ordinary; ++i) {
        nb_emit_bc_call_function(comp->emit, 1, 0, 0);
    }
    compile_store_id(comp, name);
}

// ---- Comprehensions
// -------------------------------------------------------------------------------

void compile_comprehension(compiler_t *comp, nb_parse_node_struct_t *pns, scope_kind_t kind) {
    // pns: the element and the comp_for (target, iterable, rest, slot).
    nb_parse_node_struct_t *pns_comp_for = nb_parse_node_struct(pns->nodes[1]);
    if (comp->pass == NB_PASS_SCOPE) {
        scope_t *s = compile_scope_new_and_link(comp, kind, nb_parse_node_t(pns),
                                                comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = nb_parse_node_t(s);
    }
    compile_close_over_variables_etc(comp, compile_scope_from_slot(pns_comp_for->nodes[3]), 0, 0);
    // The outermost iterable is evaluated here, in the enclosing scope, and passed as the single
    // argument of the function just made. The iterables of nested loops are compiled inside the
    // comprehension's own scope instead.
    compile_node(comp, pns_comp_for->nodes[1]);
    if (kind == SCOPE_GEN_EXPR) {
        nb_emit_bc_get_iter(comp->emit, false); // the generator outlives this frame
    }
    nb_emit_bc_call_function(comp->emit, 1, 0, 0);
}

// The loop of one `for` of a comprehension at nesting depth for_depth; its iterator's four
// slots are on the stack.
static void compile_scope_comp_iter(compiler_t *comp, nb_parse_node_struct_t *pns_comp_for,
                                    nb_parse_node_t pn_inner_expr, size_t for_depth) {
    emit_t *emit = comp->emit;
    size_t l_top = comp_next_label(comp);
    size_t l_end = comp_next_label(comp);
    nb_emit_bc_label_assign(emit, l_top);
    nb_emit_bc_for_iter(emit, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    nb_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // Walks the chain of clauses after this "for". Each "if" adds a test and moves on; the end of
    // the chain emits the element; a nested "for" hands the rest of the chain to a recursive call,
    // so the walk stops there.
    for (;;) {
        if (nb_parse_node_is_null(pn_iter)) {
            scope_kind_t kind = comp->scope_cur->kind;
            if (kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner_expr);
                nb_emit_bc_yield(emit, NB_EMIT_YIELD_VALUE);
                // A yield leaves a result on the stack when the generator resumes. Nothing uses it
                // here, and it would otherwise lie on top of the iterator slots at the next turn
                // of the loop.
                nb_emit_bc_pop_top(emit);
            } else {
                if (kind == SCOPE_DICT_COMP) {
                    // value then key, as STORE_COMP takes them
                    nb_parse_node_struct_t *pns_item = nb_parse_node_struct(pn_inner_expr);
                    compile_node(comp, pns_item->nodes[1]);
                    compile_node(comp, pns_item->nodes[0]);
                } else {
                    compile_node(comp, pn_inner_expr);
                }
                // The offset tells how deep the collection lies: each active loop keeps four
                // iterator slots above it. With one loop it is 4 * 0 + 5 = 5, with two nested
                // loops 4 * 1 + 5 = 9.
                nb_emit_bc_store_comp(emit, kind, 4 * for_depth + 5);
            }
            break;
        }
        nb_parse_node_struct_t *pns_iter = nb_parse_node_struct(pn_iter);
        if (nb_parse_node_struct_kind(pns_iter) == RULE_comp_if) {
            // A false condition jumps to the top of this loop, which takes the next item; an
            // enclosing loop is not affected.
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        // A nested for.
        compile_node(comp, pns_iter->nodes[1]);
        nb_emit_bc_get_iter(emit, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    // Also reached after a nested loop has run out, which brings this loop to its next item.
    nb_emit_bc_jump(emit, l_top);
    nb_emit_bc_label_assign(emit, l_end);
    nb_emit_bc_adjust_stack_size(emit, -4); // FOR_ITER dropped the iterator slots
}

// ---- Scope bodies
// ----------------------------------------------------------------------------------

static void compile_scope_comprehension(compiler_t *comp, scope_t *scope) {
    emit_t *emit = comp->emit;
    nb_parse_node_struct_t *pns = nb_parse_node_struct(scope->pn);
    if (comp->pass == NB_PASS_SCOPE) {
        // The caller passes the outermost iterable as the one parameter, named "".
        bool added;
        id_info_t *id = scope_find_or_add_id(scope, NB_QSTR_, ID_INFO_KIND_LOCAL, &added);
        id->kind = ID_INFO_KIND_LOCAL;
        id->flags = ID_FLAG_IS_PARAM;
        // Matches the one argument compile_comprehension passes. The count is set directly because
        // a comprehension has no parameter list in the source.
        scope->num_pos_args = 1;
    }
    nb_emit_bc_set_source_line(emit, pns->source_line);
    if (scope->kind == SCOPE_GEN_EXPR) {
        // The parameter is an iterator already: null, it, null, null is its stack buffer.
        nb_emit_bc_load_null(emit);
        compile_load_id(comp, NB_QSTR_);
        nb_emit_bc_load_null(emit);
        nb_emit_bc_load_null(emit);
    } else {
        // The collection is built before the iterator, so it lies below the iterator slots. When
        // the loop ends and the slots are gone, it is on top of the stack and becomes the return
        // value.
        nb_emit_bc_build(emit, 0,
                         scope->kind == SCOPE_LIST_COMP   ? NB_EMIT_BUILD_LIST
                         : scope->kind == SCOPE_DICT_COMP ? NB_EMIT_BUILD_MAP
                                                          : NB_EMIT_BUILD_SET);
        compile_load_id(comp, NB_QSTR_);
        nb_emit_bc_get_iter(emit, true);
    }
    compile_scope_comp_iter(comp, nb_parse_node_struct(pns->nodes[1]), pns->nodes[0], 0);
    if (scope->kind == SCOPE_GEN_EXPR) {
        nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    }
    nb_emit_bc_return_value(emit);
}

static void compile_scope_class(compiler_t *comp, scope_t *scope) {
    emit_t *emit = comp->emit;
    nb_parse_node_struct_t *pns = nb_parse_node_struct(scope->pn);
    if (comp->pass == NB_PASS_SCOPE) {
        bool added;
        // The entry starts as LOCAL. If a nested function closes over __class__, the kind changes,
        // which is how the test after the body tells whether a cell is needed.
        scope_find_or_add_id(scope, NB_QSTR___class__, ID_INFO_KIND_LOCAL, &added);
    }
    compile_load_id(comp, NB_QSTR___name__);
    compile_store_id(comp, NB_QSTR___module__);
    nb_emit_bc_load_const_str(emit, compile_leaf_qstr(pns->nodes[0]));
    compile_store_id(comp, NB_QSTR___qualname__);
    // The body must be compiled before __class__ is looked up below, since in the scope pass it is
    // the methods in the body that can change the kind of that entry.
    compile_node(comp, pns->nodes[2]);
    // The class builder gets the __class__ cell when a method uses it, else None.
    const id_info_t *id = scope_find(scope, NB_QSTR___class__);
    if (id == nullptr || id->kind == ID_INFO_KIND_LOCAL) {
        nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
    } else {
        nb_emit_bc_load_local(emit, id->local_num, NB_EMIT_IDOP_LOCAL_FAST);
    }
    nb_emit_bc_return_value(emit);
}

// Emits the whole code of one scope, in the scope pass as well as in the later ones. Work that
// fills the scope's tables, such as entering parameters, is guarded to run only in the scope pass.
void compile_scope_body(compiler_t *comp, scope_t *scope) {
    emit_t *emit = comp->emit;
    switch (scope->kind) {
    case SCOPE_MODULE:
        // An eval input is a single expression whose value is the result of the code. Other module
        // code returns None.
        if (nb_parse_node_is_struct_kind(scope->pn, RULE_eval_input)) {
            compile_node(comp, nb_parse_node_struct(scope->pn)->nodes[0]);
        } else {
            compile_node(comp, scope->pn);
            nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
        }
        nb_emit_bc_return_value(emit);
        break;
    case SCOPE_FUNCTION: {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(scope->pn);
        if (comp->pass == NB_PASS_SCOPE) {
            // Parameters go in before the body, so that uses in the body find them as locals.
            compile_scope_params(comp, pns->nodes[1], RULE_typedargslist);
        }
        compile_node(comp, pns->nodes[3]);
        // Emitted even when the body ends in a return statement; it gives the result None when
        // control runs off the end.
        nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
        nb_emit_bc_return_value(emit);
        break;
    }
    case SCOPE_LAMBDA: {
        nb_parse_node_struct_t *pns = nb_parse_node_struct(scope->pn);
        nb_emit_bc_set_source_line(emit, pns->source_line);
        if (comp->pass == NB_PASS_SCOPE) {
            compile_scope_params(comp, pns->nodes[0], RULE_varargslist);
        }
        compile_node(comp, pns->nodes[1]);
        // The flag is tested after the body has been compiled, as the body is what can contain a
        // yield. The value of a generator lambda's expression is dropped and the code returns None
        // instead.
        if (scope->scope_flags & NB_SCOPE_FLAG_GENERATOR) {
            nb_emit_bc_pop_top(emit);
            nb_emit_bc_load_const_tok(emit, NB_TOKEN_KW_NONE);
        }
        nb_emit_bc_return_value(emit);
        break;
    }
    case SCOPE_CLASS:
        compile_scope_class(comp, scope);
        break;
    // List, dict and set comprehensions and generator expressions share one routine, which tells
    // them apart by scope->kind.
    default:
        compile_scope_comprehension(comp, scope);
        break;
    }
}
