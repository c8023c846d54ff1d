// Argument binding: a call's positional and keyword arguments into the parameters of a
// bytecode function's frame.

#include "py/bc_call.h"

#include <cstring>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/objexcept.h"
#include "py/runtime_deps.h"

// Scope flags of the prelude.
enum : size_t {
    // The first two flags each give the frame one more slot after the named parameters. This one
    // adds the dict for surplus keywords, the next the tuple for surplus positionals.
    SCOPE_FLAG_VARKEYWORDS = 0x02,
    SCOPE_FLAG_VARARGS = 0x04,
    // Adds no slot: it says that self->extra_args holds a dict of keyword-only defaults behind the
    // positional ones.
    SCOPE_FLAG_DEFKWARGS = 0x08,
};

// The caller passes the bound that was broken: n_pos when too many values came, n_pos - n_def when
// too few.
[[noreturn]] static void raise_positional_count(size_t expected, size_t given) {
    nb_raise_TypeError_varg(
        NB_ERROR_TEXT("function takes %d positional arguments but %d were given"), int(expected),
        int(given));
}

[[noreturn]] static void raise_multiple_values(qstr name) {
    nb_raise_TypeError_varg(NB_ERROR_TEXT("function got multiple values for argument '%q'"), name);
}

// Binds the keyword pairs kw[0 .. 2 n_kw) and fills the defaults of what is still unbound.
static void bind_keywords(const nb_bc_prelude_t *pre, const nb_obj_fun_bc_t *self, nb_obj_t *fastn,
                          nb_obj_t kwargs, size_t n_kw, const nb_obj_t *kw) {
    const qstr_short_t *names = self->context->constants.qstr_table;
    const size_t n_pos = pre->n_pos_args;
    const size_t n_params = n_pos + pre->n_kwonly_args;
    for (size_t k = 0; k < n_kw; ++k) {
        nb_obj_t key = kw[2 * k];
        nb_obj_t value = kw[2 * k + 1];
        qstr name = nb_obj_qstr_value(key);
        // Parameter names in slot order; interned ids compare directly.
        const uint8_t *p = pre->arg_names;
        size_t slot = 0;
        for (; slot < n_params; ++slot) {
            if (names[nb_decode_uint(&p)] == name) {
                break;
            }
        }
        if (slot < n_params) {
            // A non-null slot was filled by a positional value or an earlier pair, as in f(1, a=2)
            // where a is the first parameter.
            if (fastn[-nb_int_t(slot)] != NB_OBJ_NULL) {
                raise_multiple_values(name);
            }
            fastn[-nb_int_t(slot)] = value;
            continue;
        }
        // A null kwargs means the function has no parameter that collects unknown keywords.
        if (kwargs == NB_OBJ_NULL) {
            nb_raise_msg_varg(&nb_type_TypeError, NB_ERROR_TEXT("unexpected keyword argument '%q'"),
                              name);
        }
        nb_map_elem_t *elem = nb_map_lookup(&nb_obj_to_ptr<nb_obj_dict_t>(kwargs)->map, key,
                                            NB_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        // A newly added entry has a null value, so anything else means the same unknown keyword
        // came twice in this call.
        if (elem->value != NB_OBJ_NULL) {
            raise_multiple_values(name);
        }
        elem->value = value;
    }

    // Trailing positional defaults, the last default to the last parameter.
    const size_t n_def = pre->n_def_pos_args;
    for (size_t i = 0; i < n_def; ++i) {
        // With n_pos = 3 and n_def = 2, extra_args[0] goes to slot 1 and extra_args[1] to slot 2.
        size_t slot = n_pos - n_def + i;
        if (fastn[-nb_int_t(slot)] == NB_OBJ_NULL) {
            fastn[-nb_int_t(slot)] = self->extra_args[i];
        }
    }
    for (size_t slot = 0; slot < n_pos; ++slot) {
        if (fastn[-nb_int_t(slot)] == NB_OBJ_NULL) {
            nb_raise_TypeError_varg(
                NB_ERROR_TEXT("function missing required positional argument #%d"), int(slot + 1));
        }
    }

    // Keyword-only parameters: the keyword-default dict follows the positional defaults.
    const uint8_t *p = pre->arg_names;
    // Names are stored as variable-length integers, so the first keyword-only name is reached only
    // by stepping over the positional ones.
    for (size_t slot = 0; slot < n_pos; ++slot) {
        p = nb_decode_uint_skip(p);
    }
    for (size_t slot = n_pos; slot < n_params; ++slot) {
        // Decode before testing the slot: this moves p on, and skipping it for bound slots would
        // pair later slots with wrong names.
        qstr name = names[nb_decode_uint(&p)];
        if (fastn[-nb_int_t(slot)] != NB_OBJ_NULL) {
            continue;
        }
        nb_map_elem_t *elem = nullptr;
        if (pre->scope_flags & SCOPE_FLAG_DEFKWARGS) {
            nb_obj_dict_t *defaults = nb_obj_to_ptr<nb_obj_dict_t>(self->extra_args[n_def]);
            elem = nb_map_lookup(&defaults->map, nb_obj_new_qstr(name), NB_MAP_LOOKUP);
        }
        if (elem == nullptr) {
            nb_raise_msg_varg(&nb_type_TypeError,
                              NB_ERROR_TEXT("function missing required keyword argument '%q'"),
                              name);
        }
        fastn[-nb_int_t(slot)] = elem->value;
    }
}

void nb_setup_code_state(nb_code_state_t *cs, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    nb_bc_prelude_t pre;
    nb_bc_prelude_decode_call(cs->fun_bc->bytecode, &pre);
    nb_setup_code_state_prelude(cs, &pre, n_args, n_kw, args);
}

void nb_setup_code_state_prelude(nb_code_state_t *cs, const nb_bc_prelude_t *prelude, size_t n_args,
                                 size_t n_kw, const nb_obj_t *args) {
    const nb_obj_fun_bc_t *self = cs->fun_bc;
    const nb_bc_prelude_t &pre = *prelude;
    size_t n_state = cs->n_state;
    cs->sp = cs->state - 1;
    cs->exc_sp_idx = 0;
    // Null marks an unbound slot, and every later binding test relies on it.
    memset(cs->state, 0, n_state * sizeof(nb_obj_t));

    // Local slot i is fastn[-i].
    nb_obj_t *fastn = &cs->state[n_state - 1];
    const size_t n_pos = pre.n_pos_args;
    const size_t n_params = n_pos + pre.n_kwonly_args;
    const size_t n_def = pre.n_def_pos_args;
    const size_t flags = pre.scope_flags;
    const size_t varargs_slot = n_params;
    // With 2 positional and 1 keyword-only parameters, the tuple takes slot 3 and the dict slot 4,
    // or slot 3 if there is no tuple.
    const size_t kwargs_slot = n_params + ((flags & SCOPE_FLAG_VARARGS) ? 1 : 0);
    // The keyword pairs follow every positional value, also those that go to *args.
    const nb_obj_t *kw = args + n_args;

    if (n_args > n_pos) {
        if (!(flags & SCOPE_FLAG_VARARGS)) {
            raise_positional_count(n_pos, n_args);
        }
        fastn[-nb_int_t(varargs_slot)] = nb_obj_new_tuple(n_args - n_pos, args + n_pos);
        // Limits the copy below to the positional slots. kw was computed from the full count, so
        // it still points at the pairs.
        n_args = n_pos;
    } else {
        if (flags & SCOPE_FLAG_VARARGS) {
            fastn[-nb_int_t(varargs_slot)] = nb_obj_new_tuple(0, nullptr);
        }
        // Otherwise bind_keywords fills the defaults after the keywords; filled here, they would
        // look like values already given.
        if (n_kw == 0 && !(flags & SCOPE_FLAG_DEFKWARGS)) {
            if (n_args + n_def < n_pos) {
                raise_positional_count(n_pos - n_def, n_args);
            }
            for (size_t i = n_args; i < n_pos; ++i) {
                // For n_pos = 4, n_def = 2 and n_args = 3, slot 3 gets extra_args[1]. The check
                // above keeps the index from going below zero.
                fastn[-nb_int_t(i)] = self->extra_args[i - (n_pos - n_def)];
            }
        }
    }
    // Must come before bind_keywords, which finds duplicates by looking for filled slots.
    for (size_t i = 0; i < n_args; ++i) {
        fastn[-nb_int_t(i)] = args[i];
    }

    // Keyword defaults need this path even when the call has no keywords.
    if (n_kw > 0 || (flags & SCOPE_FLAG_DEFKWARGS)) {
        nb_obj_t kwargs = NB_OBJ_NULL;
        if (flags & SCOPE_FLAG_VARKEYWORDS) {
            kwargs = nb_obj_new_dict(n_kw);
            fastn[-nb_int_t(kwargs_slot)] = kwargs;
        }
        if (pre.arg_names == nullptr) {
            // Decoded for calls only: the parameter names are needed now.
            nb_bc_prelude_t full;
            nb_bc_prelude_decode(self->bytecode, &full);
            bind_keywords(&full, self, fastn, kwargs, n_kw, kw);
        } else {
            bind_keywords(&pre, self, fastn, kwargs, n_kw, kw);
        }
    } else {
        // With neither keywords nor keyword defaults, any keyword-only parameter is certain to be
        // unbound.
        if (pre.n_kwonly_args > 0) {
            nb_raise_TypeError(NB_ERROR_TEXT("function missing keyword-only argument"));
        }
        if (flags & SCOPE_FLAG_VARKEYWORDS) {
            fastn[-nb_int_t(kwargs_slot)] = nb_obj_new_dict(0);
        }
    }

    // Captured variables become cells holding their current value (parameters keep theirs).
    for (size_t i = 0; i < pre.n_cell; ++i) {
        // Done after binding, since a cell in an unbound slot would pass for a value. A captured
        // local that is no parameter gets a cell holding null.
        nb_int_t slot = pre.cells[i];
        fastn[-slot] = nb_obj_new_cell(fastn[-slot]);
    }
    cs->ip = pre.opcodes;
}
