// Scopes and name resolution: finding and adding names, closing over enclosing bindings, and
// numbering local slots once every name is classified.

#include "py/scope.h"

#include "py/misc.h"

static constexpr uint16_t ID_INFO_INITIAL = 4;
static constexpr uint16_t ID_INFO_GROW = 6;

// Fixed simple names of the scope kinds without a definition name, by kind.
static const uint16_t scope_simple_name_table[] = {
    NB_QSTR__lt_module_gt_,   0,
    NB_QSTR__lt_lambda_gt_,   NB_QSTR__lt_listcomp_gt_,
    NB_QSTR__lt_dictcomp_gt_, NB_QSTR__lt_setcomp_gt_,
    NB_QSTR__lt_genexpr_gt_,  0,
};

scope_t *scope_new(scope_kind_t kind, nb_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = m_new<scope_t>(1);
    scope->kind = kind;
    scope->pn = pn;
    if (kind == SCOPE_FUNCTION || kind == SCOPE_CLASS) {
        // funcdef and classdef: the name is the first child.
        nb_parse_node_struct_t *pns = nb_parse_node_struct(pn);
        scope->simple_name = uint16_t(nb_parse_node_leaf_arg(pns->nodes[0]));
    } else {
        scope->simple_name = scope_simple_name_table[kind];
    }
    scope->raw_code = nb_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = ID_INFO_INITIAL;
    scope->id_info = m_new<id_info_t>(ID_INFO_INITIAL);
    return scope;
}

void scope_free(scope_t *scope) {
    m_del(scope->id_info);
    m_del(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind, bool *added) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        *added = false;
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        size_t alloc = size_t(scope->id_info_alloc) + ID_INFO_GROW;
        if (alloc > UINT16_MAX) {
            m_malloc_fail(alloc * sizeof(id_info_t)); // the counts are 16 bits
        }
        scope->id_info = m_renew<id_info_t>(scope->id_info, alloc);
        scope->id_info_alloc = uint16_t(alloc);
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    *added = true;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// The name qst has become FREE in scope: every scope from the parent outward (not the module)
// must pass it down, until the one that binds it, whose local becomes a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        bool added;
        id_info_t *id = scope_find_or_add_id(s, qst, ID_INFO_KIND_UNDECIDED, &added);
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
            return;
        }
        if (id->kind == ID_INFO_KIND_FREE || id->kind == ID_INFO_KIND_CELL) {
            return;
        }
        id->kind = ID_INFO_KIND_FREE;
    }
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 == nullptr) {
            continue;
        }
        if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL ||
            id2->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope, id->qst);
        }
        return; // the nearest scope that knows the name decides
    }
}

bool scope_number_locals(scope_t *scope) {
    // The star parameter goes after the keyword-only ones: swap it with the last of them.
    if (scope->scope_flags & NB_SCOPE_FLAG_VARARGS) {
        id_info_t *last_plain = nullptr;
        for (size_t i = scope->id_info_len; i-- > 0;) {
            id_info_t *id = &scope->id_info[i];
            if (id->flags == ID_FLAG_IS_PARAM && last_plain == nullptr) {
                last_plain = id;
            } else if (id->flags & ID_FLAG_IS_STAR_PARAM) {
                if (last_plain != nullptr) {
                    id_info_t tmp = *id;
                    *id = *last_plain;
                    *last_plain = tmp;
                }
                break;
            }
        }
    }

    bool function_like = scope->kind != SCOPE_MODULE && scope->kind != SCOPE_CLASS;
    size_t n = 0;
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == NB_QSTR___class__) {
            continue; // numbered with the cells if a method needs it
        }
        if (function_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT; // unassigned names read the globals directly
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = uint16_t(n++);
        }
    }
    for (size_t i = 0; i < scope->id_info_len; ++i) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = uint16_t(n++);
        }
    }

    // Free variables take the first slots, in the parent's order (the order MAKE_CLOSURE pushes
    // the cells in); they arrive as extra leading positional arguments.
    size_t n_free = 0;
    if (scope->parent != nullptr) {
        scope_t *parent = scope->parent;
        for (size_t i = 0; i < parent->id_info_len; ++i) {
            id_info_t *pid = &parent->id_info[i];
            if (pid->kind != ID_INFO_KIND_CELL && pid->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < scope->id_info_len; ++j) {
                id_info_t *id = &scope->id_info[j];
                if (id->kind == ID_INFO_KIND_FREE && id->qst == pid->qst) {
                    id->local_num = uint16_t(n_free++);
                }
            }
        }
    }
    if (n_free > 0) {
        for (size_t i = 0; i < scope->id_info_len; ++i) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind != ID_INFO_KIND_FREE &&
                (id->kind == ID_INFO_KIND_LOCAL || id->kind == ID_INFO_KIND_CELL ||
                 (id->flags & ID_FLAG_IS_PARAM))) {
                id->local_num = uint16_t(id->local_num + n_free);
            }
        }
        scope->num_pos_args = uint16_t(scope->num_pos_args + n_free);
    }
    scope->num_free = uint16_t(n_free);
    scope->num_locals = uint16_t(n + n_free);

    for (size_t i = 0; i < scope->id_info_len; ++i) {
        if (scope->id_info[i].kind == ID_INFO_KIND_CELL && scope->id_info[i].local_num > 255) {
            return false;
        }
    }
    return true;
}
