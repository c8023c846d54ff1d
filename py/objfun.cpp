// Function objects: native functions of fixed and variable arity, bytecode functions, the making
// of functions and closures from raw codes, and the small wrappers (closures, bound methods,
// cells).

#include "py/objfun.h"

#include <cstring>

#include "py/bc.h"
#include "py/bc_call.h"
#include "py/emitglue.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/nlr.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime_deps.h"
#include "py/scope.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Native functions ---------------------------------------------------------------------------

static const nb_obj_fun_builtin_fixed_t *fixed_fun(nb_obj_t self) {
    // The four fixed-arity types share this one record, and nothing in it says which union member
    // is set. The type does: each call slot below reads the member that its
    // NB_DEFINE_CONST_FUN_OBJ_ macro filled, so type and member must change together.
    return nb_obj_to_ptr<const nb_obj_fun_builtin_fixed_t>(self);
}

static nb_obj_t fun_builtin_0_call(nb_obj_t self, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    (void)args;
    // With no arguments allowed, args may point at nothing and is left unread.
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(0, 0, false));
    return fixed_fun(self)->fun._0();
}

static nb_obj_t fun_builtin_1_call(nb_obj_t self, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    // The count check has to precede the read of args[0], because a call with n_args 0 need not
    // supply a first element. The two slots below depend on the same order.
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(1, 1, false));
    return fixed_fun(self)->fun._1(args[0]);
}

static nb_obj_t fun_builtin_2_call(nb_obj_t self, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(2, 2, false));
    return fixed_fun(self)->fun._2(args[0], args[1]);
}

static nb_obj_t fun_builtin_3_call(nb_obj_t self, size_t n_args, size_t n_kw,
                                   const nb_obj_t *args) {
    nb_arg_check_num_sig(n_args, n_kw, nb_fun_sig(3, 3, false));
    return fixed_fun(self)->fun._3(args[0], args[1], args[2]);
}

static nb_obj_t fun_builtin_var_call(nb_obj_t self_in, size_t n_args, size_t n_kw,
                                     const nb_obj_t *args) {
    // One type serves every variable arity, so the permitted counts come from the record's own sig
    // rather than from constants as above.
    const nb_obj_fun_builtin_var_t *self = nb_obj_to_ptr<const nb_obj_fun_builtin_var_t>(self_in);
    nb_arg_check_num_sig(n_args, n_kw, self->sig);
    // Bit 0 of the signature is the keyword bit and also selects the union member: clear means
    // fun.var, set means fun.kw. Calling the wrong member would pass a mismatched argument list.
    if (!(self->sig & 1)) {
        return self->fun.var(n_args, args);
    }
    // The keyword pairs follow the positional values: wrap them in place.
    nb_map_t kw_args;
    // The map copies nothing: its table is the tail of args, n_kw key and value pairs starting at
    // args[n_args]. With n_args 2 and n_kw 1, args[2] is the key and args[3] the value. The map
    // itself sits in this C frame, so fun.kw may use it only until it returns. With n_kw 0 the
    // function still gets a map, an empty one.
    nb_map_init_fixed_table(&kw_args, n_kw,
                            reinterpret_cast<const nb_rom_map_elem_t *>(args + n_args));
    return self->fun.kw(n_args, args, &kw_args);
}

static constexpr uint16_t NATIVE_FUN_FLAGS = NB_TYPE_FLAG_BINDS_SELF | NB_TYPE_FLAG_BUILTIN_FUN;
// Pins the combined bits, so a renumbering of either flag stops the build here instead of passing
// unnoticed.
static_assert(NATIVE_FUN_FLAGS == 0x0060);

// The number after the type name is the count of slots listed, and it matches nb_obj_type_def_t<1>
// in the header. Adding a slot means changing both.
NB_DEFINE_TYPE(nb_type_fun_builtin_0, 1, NB_QSTR_function, NATIVE_FUN_FLAGS,
               nb_slot_call(fun_builtin_0_call));
NB_DEFINE_TYPE(nb_type_fun_builtin_1, 1, NB_QSTR_function, NATIVE_FUN_FLAGS,
               nb_slot_call(fun_builtin_1_call));
NB_DEFINE_TYPE(nb_type_fun_builtin_2, 1, NB_QSTR_function, NATIVE_FUN_FLAGS,
               nb_slot_call(fun_builtin_2_call));
NB_DEFINE_TYPE(nb_type_fun_builtin_3, 1, NB_QSTR_function, NATIVE_FUN_FLAGS,
               nb_slot_call(fun_builtin_3_call));
NB_DEFINE_TYPE(nb_type_fun_builtin_var, 1, NB_QSTR_function, NATIVE_FUN_FLAGS,
               nb_slot_call(fun_builtin_var_call));

// ---- Bytecode functions -------------------------------------------------------------------------

qstr nb_obj_fun_get_name(nb_obj_t fun) {
    // The cast is unchecked: fun must have the nb_obj_fun_bc_t layout, as plain bytecode functions
    // and the generator and coroutine wrappers do. A native function or a closure must not be
    // passed here.
    const nb_obj_fun_bc_t *self = nb_obj_to_ptr<const nb_obj_fun_bc_t>(fun);
    nb_bc_prelude_t prelude;
    nb_bc_prelude_decode(self->bytecode, &prelude);
    // The prelude stores the name as an index into the qstr table of the function's module, not as
    // a qstr, so it means something only together with this function's context.
    return self->context->constants.qstr_table[prelude.simple_name];
}

nb_obj_dict_t *nb_obj_fun_bc_get_globals(const nb_obj_fun_bc_t *fun) {
    // The globals belong to the module context and are not copied, so all functions made with one
    // context see each other's changes to them.
    return fun->context->module.globals;
}

static void fun_bc_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    nb_printf(print, "<function %q at %p>", nb_obj_fun_get_name(o), nb_obj_to_ptr(o));
}

static void fun_bc_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    if (dest[0] != NB_OBJ_NULL) {
        return; // functions take no stores
    }
    // For any other name dest[0] stays null, which is how the caller learns that the attribute was
    // not found.
    if (attr == NB_QSTR___name__) {
        dest[0] = nb_obj_new_qstr(nb_obj_fun_get_name(self_in));
    } else if (attr == NB_QSTR___globals__) {
        dest[0] = NB_OBJ_FROM_PTR(
            nb_obj_fun_bc_get_globals(nb_obj_to_ptr<const nb_obj_fun_bc_t>(self_in)));
    }
}

// Bytecode calls stop this much short of the stack limit, so that raising "maximum recursion
// depth exceeded" (an allocation that may collect) and the handler's printing of it still find
// room beyond the 1024 bytes the limit keeps in hand.
static constexpr size_t CALL_STACK_RESERVE = 768;

// The frame of a call, on the Python value stack, with the arguments bound. Out of line, so that
// the decoded prelude is off the machine stack while the call runs (deep recursion pays for every
// byte kept there).
[[gnu::noinline]] static nb_code_state_t *fun_bc_new_frame(nb_obj_fun_bc_t *self, size_t n_args,
                                                          size_t n_kw, const nb_obj_t *args) {
    nb_bc_prelude_t prelude;
    nb_bc_prelude_decode_call(self->bytecode, &prelude);
    nb_code_state_t *cs = static_cast<nb_code_state_t *>(
        nb_pystack_alloc(nb_code_state_size(prelude.n_state, prelude.n_exc_stack)));
    cs->fun_bc = self;
    cs->n_state = uint16_t(prelude.n_state);
    nb_setup_code_state_prelude(cs, &prelude, n_args, n_kw, args);
    return cs;
}

// A frame on the Python value stack for the duration of the call (see py/bc_call.h).
static nb_obj_t fun_bc_call(nb_obj_t self_in, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    // Checked before anything is allocated or switched, so the raise has nothing to undo. With a
    // limit of 8192, for example, a call is refused once 7424 bytes are in use, as 7424 + 768
    // reaches the limit.
    if (nb_stack_usage() + CALL_STACK_RESERVE >= NB_STATE_THREAD(stack_limit)) {
        nb_raise_recursion_depth();
    }
    nb_obj_fun_bc_t *self = nb_obj_to_ptr<nb_obj_fun_bc_t>(self_in);
    // Arguments are bound while the caller's globals are still current, so an error raised during
    // binding leaves them untouched.
    nb_code_state_t *cs = fun_bc_new_frame(self, n_args, n_kw, args);
    cs->old_globals = nb_globals_get();
    nb_globals_set(nb_obj_fun_bc_get_globals(self));
    // The VM reports an exception as a return kind instead of jumping past this function, which is
    // what lets the globals be restored and the frame be freed on both paths.
    nb_vm_return_kind_t kind = nb_execute_bytecode(cs, NB_OBJ_NULL);
    nb_globals_set(cs->old_globals);

    // A normal result is on top of the frame's stack, an exception in state[0]. Both lie inside
    // the frame, so the word has to be fetched before the frame is freed.
    nb_obj_t result = kind == NB_VM_RETURN_NORMAL ? *cs->sp : cs->state[0];
    nb_pystack_free(cs);
    if (kind != NB_VM_RETURN_NORMAL) {
        // Raised only now, with the caller's globals back and the frame released, because
        // nlr_raise does not return.
        nlr_raise(result);
    }
    return result;
}

NB_DEFINE_TYPE(nb_type_fun_bc, 3, NB_QSTR_function, NB_TYPE_FLAG_BINDS_SELF,
               nb_slot_print(fun_bc_print), nb_slot_attr(fun_bc_attr), nb_slot_call(fun_bc_call));

nb_obj_t nb_obj_new_fun_bc(const nb_obj_t *def_args, const uint8_t *bytecode,
                           const nb_module_context_t *context, nb_raw_code_t *const *child_table) {
    size_t n_def = 0;
    size_t n_extra = 0;
    nb_obj_t *def_items = nullptr;
    if (def_args != nullptr) {
        if (def_args[0] != NB_OBJ_NULL) {
            nb_obj_tuple_get(def_args[0], &n_def, &def_items);
            n_extra = n_def;
        }
        if (def_args[1] != NB_OBJ_NULL) {
            n_extra += 1;
        }
        // Argument binding reads as many defaults as the signature names, the keyword ones as
        // a dict: code from a compiled module that gives others is refused here.
        const uint8_t *p = bytecode;
        size_t n_state, n_exc, flags, n_pos, n_kwonly, n_def_sig;
        nb_bc_decode_signature(&p, &n_state, &n_exc, &flags, &n_pos, &n_kwonly, &n_def_sig);
        bool kw = def_args[1] != NB_OBJ_NULL;
        if (n_def != n_def_sig || kw != ((flags & NB_SCOPE_FLAG_DEFKWARGS) != 0) ||
            (kw && !nb_obj_is_dict_or_ordereddict(def_args[1]))) {
            nb_raise_TypeError(NB_ERROR_TEXT("defaults do not match the function"));
        }
    }
    nb_obj_fun_bc_t *o = nb_obj_malloc_var<nb_obj_fun_bc_t, nb_obj_t>(&nb_type_fun_bc, n_extra);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    for (size_t i = 0; i < n_def; ++i) {
        o->extra_args[i] = def_items[i];
    }
    if (def_args != nullptr && def_args[1] != NB_OBJ_NULL) {
        o->extra_args[n_def] = def_args[1];
    }
    return NB_OBJ_FROM_PTR(o);
}

nb_obj_t nb_make_function_from_proto_fun(const nb_raw_code_t *rc,
                                         const nb_module_context_t *context,
                                         const nb_obj_t *def_args) {
    nb_obj_t fun = nb_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    // Generator and coroutine wrappers share the record; calling them makes an instance.
    if (rc->is_async) {
        // Changing the type of the finished object is enough, as only the slots differ and not the
        // layout. The async test comes first, so a raw code with both marks becomes a coroutine
        // wrapper.
        nb_obj_to_ptr<nb_obj_base_t>(fun)->type = &nb_type_coro_wrap;
    } else if (rc->is_generator) {
        nb_obj_to_ptr<nb_obj_base_t>(fun)->type = &nb_type_gen_wrap;
    }
    return fun;
}

nb_obj_t nb_make_closure_from_proto_fun(const nb_raw_code_t *rc, const nb_module_context_t *context,
                                        size_t n_closed_over, const nb_obj_t *args) {
    nb_obj_t fun;
    if (n_closed_over & 0x100) {
        // Bit 0x100 of n_closed_over says that args begins with the two default words (tuple or
        // null, dict or null) and that the cells follow. For 0x102, args[0] and args[1] are the
        // defaults and args[2] and args[3] the cells. Without the step of 2 the defaults would be
        // captured as cells.
        fun = nb_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = nb_make_function_from_proto_fun(rc, context, nullptr);
    }
    // The low byte alone is the number of cells, so a closure can capture at most 255.
    return nb_obj_new_closure(fun, n_closed_over & 0xFF, args);
}

// ---- Closures -----------------------------------------------------------------------------------

static nb_obj_t closure_call(nb_obj_t self_in, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    const nb_obj_closure_t *self = nb_obj_to_ptr<const nb_obj_closure_t>(self_in);
    // The inner function takes the cells as its leading positional arguments.
    size_t n_closed = self->n_closed;
    size_t n_words = n_closed + n_args + 2 * n_kw;
    constexpr size_t SHORT_WORDS = 5;
    if (n_words <= SHORT_WORDS) {
        nb_obj_t buf[SHORT_WORDS];
        memcpy(buf, self->closed, n_closed * sizeof(nb_obj_t));
        if (n_words != n_closed) { // args may be null when there are none
            memcpy(buf + n_closed, args, (n_args + 2 * n_kw) * sizeof(nb_obj_t));
        }
        return nb_call_function_n_kw(self->fun, n_closed + n_args, n_kw, buf);
    }
    nb_obj_t *buf = m_new<nb_obj_t>(n_words);
    memcpy(buf, self->closed, n_closed * sizeof(nb_obj_t));
    if (n_words != n_closed) {
        memcpy(buf + n_closed, args, (n_args + 2 * n_kw) * sizeof(nb_obj_t));
    }
    nb_obj_t result = nb_call_function_n_kw(self->fun, n_closed + n_args, n_kw, buf);
    m_free(buf);
    return result;
}

static void closure_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_closure_t *self = nb_obj_to_ptr<const nb_obj_closure_t>(o);
    // The name is read from the inner function's bytecode, so fun has to be a bytecode function or
    // a generator or coroutine wrapper.
    nb_printf(print, "<closure %q at %p>", nb_obj_fun_get_name(self->fun), nb_obj_to_ptr(o));
}

static void closure_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    if (dest[0] == NB_OBJ_NULL) {
        // Loads go to the inner function, so __name__ and __globals__ work on a closure as well.
        // Stores and deletes arrive with dest[0] set and are ignored. The lookup may fill dest[1]
        // too, so dest needs room for two words.
        nb_load_method_maybe(nb_obj_to_ptr<const nb_obj_closure_t>(self_in)->fun, attr, dest);
    }
}

NB_DEFINE_TYPE(nb_type_closure, 3, NB_QSTR_closure, NB_TYPE_FLAG_BINDS_SELF,
               nb_slot_print(closure_print), nb_slot_attr(closure_attr),
               nb_slot_call(closure_call));

nb_obj_t nb_obj_new_closure(nb_obj_t fun, size_t n, const nb_obj_t *cells) {
    nb_obj_closure_t *o = nb_obj_malloc_var<nb_obj_closure_t, nb_obj_t>(&nb_type_closure, n);
    o->fun = fun;
    o->n_closed = n;
    // References to the cells are copied, not the values in them. An assignment made later through
    // a cell is therefore seen by every closure that holds it.
    memcpy(o->closed, cells, n * sizeof(nb_obj_t));
    return NB_OBJ_FROM_PTR(o);
}

// ---- Bound methods ----------------------------------------------------------------------------

nb_obj_t nb_call_method_self_n_kw(nb_obj_t meth, nb_obj_t self, size_t n_args, size_t n_kw,
                                  const nb_obj_t *args) {
    size_t n_words = 1 + n_args + 2 * n_kw;
    nb_obj_t *buf = static_cast<nb_obj_t *>(nb_pystack_alloc(n_words * sizeof(nb_obj_t)));
    buf[0] = self;
    if (n_words != 1) { // args may be null when there are none
        memcpy(buf + 1, args, (n_words - 1) * sizeof(nb_obj_t));
    }
    nb_obj_t result = nb_call_function_n_kw(meth, n_args + 1, n_kw, buf);
    nb_pystack_free(buf);
    return result;
}

static nb_obj_t bound_meth_call(nb_obj_t self_in, size_t n_args, size_t n_kw,
                                const nb_obj_t *args) {
    const nb_obj_bound_meth_t *self = nb_obj_to_ptr<const nb_obj_bound_meth_t>(self_in);
    return nb_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    const nb_obj_bound_meth_t *self = nb_obj_to_ptr<const nb_obj_bound_meth_t>(o);
    nb_printf(print, "<bound_method %p ", nb_obj_to_ptr(o));
    // Both parts are printed as their repr, so a method f prints in the form <bound_method 0x...
    // REPR_OF_SELF.<function f at 0x...>>.
    nb_obj_print_helper(print, self->self, PRINT_REPR);
    nb_print_str(print, ".");
    nb_obj_print_helper(print, self->meth, PRINT_REPR);
    nb_print_str(print, ">");
}

static nb_obj_t bound_meth_unary_op(nb_unary_op_t op, nb_obj_t o) {
    if (op != NB_UNARY_OP_HASH) {
        return NB_OBJ_NULL;
    }
    const nb_obj_bound_meth_t *self = nb_obj_to_ptr<const nb_obj_bound_meth_t>(o);
    // Built from the same two words that the equality below compares, so equal bound methods hash
    // alike, as dict and set keys must.
    return nb_obj_new_small_int(nb_int_t(self->meth ^ self->self));
}

static nb_obj_t bound_meth_binary_op(nb_binary_op_t op, nb_obj_t lhs, nb_obj_t rhs) {
    // Equality only; it is asked only when both are bound methods.
    if (op != NB_BINARY_OP_EQUAL || !nb_obj_is_exact_type(rhs, &nb_type_bound_meth)) {
        return NB_OBJ_NULL;
    }
    const nb_obj_bound_meth_t *a = nb_obj_to_ptr<const nb_obj_bound_meth_t>(lhs);
    const nb_obj_bound_meth_t *b = nb_obj_to_ptr<const nb_obj_bound_meth_t>(rhs);
    // Both words are compared by identity. Each binding makes a new object, yet two bindings of
    // one function to one object are equal; bindings to two distinct lists with equal contents are
    // not.
    return nb_obj_new_bool(a->meth == b->meth && a->self == b->self);
}

static void bound_meth_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    if (dest[0] == NB_OBJ_NULL) {
        nb_load_method_maybe(nb_obj_to_ptr<const nb_obj_bound_meth_t>(self_in)->meth, attr, dest);
    }
}

// Unlike functions and closures this type lacks NB_TYPE_FLAG_BINDS_SELF: its self is already
// fixed, and a second one must not be put in front.
NB_DEFINE_TYPE(nb_type_bound_meth, 5, NB_QSTR_bound_method, NB_TYPE_FLAG_NONE,
               nb_slot_print(bound_meth_print), nb_slot_call(bound_meth_call),
               nb_slot_unary_op(bound_meth_unary_op), nb_slot_binary_op(bound_meth_binary_op),
               nb_slot_attr(bound_meth_attr));

nb_obj_t nb_obj_new_bound_meth(nb_obj_t meth, nb_obj_t self) {
    nb_obj_bound_meth_t *o = nb_obj_malloc<nb_obj_bound_meth_t>(&nb_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return NB_OBJ_FROM_PTR(o);
}

// ---- Cells --------------------------------------------------------------------------------------

NB_DEFINE_TYPE(nb_type_cell, 0, NB_QSTR_, NB_TYPE_FLAG_NONE);

nb_obj_t nb_obj_new_cell(nb_obj_t value) {
    nb_obj_cell_t *o = nb_obj_malloc<nb_obj_cell_t>(&nb_type_cell);
    // A null value is stored as it is and marks the variable as unassigned, so code that reads a
    // cell has to test for null.
    o->obj = value;
    return NB_OBJ_FROM_PTR(o);
}
