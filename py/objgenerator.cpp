// Generators and coroutines: wrappers that make instances, resumption of the instance's frame,
// and the generator methods.

#include "py/objgenerator.h"

#include "py/bc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/stackctrl.h"
#include "py/state.h"

// ---- Wrappers: calling a generator function -----------------------------------------------------

nb_obj_t nb_obj_new_gen_instance(nb_obj_t fun, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    // Calling the wrapper runs none of the body. It only builds the instance and binds the
    // arguments, so a wrong argument list is reported at the call and not at the first next().
    nb_obj_fun_bc_t *self = nb_obj_to_ptr<nb_obj_fun_bc_t>(fun);
    // The decoder advances the pointer it is given, so it works on a local copy and the function's
    // own bytecode pointer stays put. Of the decoded values only the two frame sizes are used
    // here.
    const uint8_t *p = self->bytecode;
    size_t n_state, n_exc_stack, scope_flags, n_pos, n_kwonly, n_def;
    nb_bc_decode_signature(&p, &n_state, &n_exc_stack, &scope_flags, &n_pos, &n_kwonly, &n_def);
    const nb_obj_type_t *type =
        self->base.type == &nb_type_coro_wrap ? &nb_type_coro_instance : &nb_type_gen_instance;
    // The instance ends in its code state, whose real size varies with the function. The fixed
    // size counted by sizeof is therefore taken out and the full one added: an instance of 48
    // bytes with a 32-byte code state and a frame of 120 bytes needs 48 - 32 + 120 = 136.
    size_t bytes = sizeof(nb_obj_gen_instance_t) - sizeof(nb_code_state_t) +
                   nb_code_state_size(n_state, n_exc_stack);
    // The frame is part of a heap object, unlike that of a plain call, because it has to survive
    // between resumptions.
    nb_obj_gen_instance_t *o =
        static_cast<nb_obj_gen_instance_t *>(nb_obj_malloc_helper(bytes, type));
    // pend_exc has three states: None while the generator is idle, null while it is executing, and
    // otherwise an exception to raise at the next resumption.
    o->pend_exc = nb_const_none;
    o->code_state.fun_bc = self;
    o->code_state.n_state = uint16_t(n_state);
    // The setup receives only the code state and the arguments, so fun_bc and n_state must be
    // filled in before it.
    nb_setup_code_state(&o->code_state, n_args, n_kw, args);
    return NB_OBJ_FROM_PTR(o);
}

static nb_obj_t gen_wrap_call(nb_obj_t self_in, size_t n_args, size_t n_kw, const nb_obj_t *args) {
    return nb_obj_new_gen_instance(self_in, n_args, n_kw, args);
}

// A generator function prints and answers attributes as the plain function of the same record.
static void gen_wrap_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    // The print function is private to the function module, so it is fetched from the slot of
    // nb_type_fun_bc. That works because a wrapper has the same record.
    nb_print_fun_t fun_print = nb_type_get_print(&nb_type_fun_bc);
    fun_print(print, o, kind);
}

static void gen_wrap_attr(nb_obj_t self_in, qstr attr, nb_obj_t *dest) {
    nb_attr_fun_t fun_attr = nb_type_get_attr(&nb_type_fun_bc);
    fun_attr(self_in, attr, dest);
}

NB_DEFINE_TYPE(nb_type_gen_wrap, 3, NB_QSTR_generator, NB_TYPE_FLAG_BINDS_SELF,
               nb_slot_call(gen_wrap_call), nb_slot_print(gen_wrap_print),
               nb_slot_attr(gen_wrap_attr));
NB_DEFINE_TYPE(nb_type_coro_wrap, 3, NB_QSTR_generator, NB_TYPE_FLAG_BINDS_SELF,
               nb_slot_call(gen_wrap_call), nb_slot_print(gen_wrap_print),
               nb_slot_attr(gen_wrap_attr));

// ---- Resumption ---------------------------------------------------------------------------------

static nb_obj_gen_instance_t *gen(nb_obj_t o) {
    return nb_obj_to_ptr<nb_obj_gen_instance_t>(o);
}

// Before its first resumption the frame's stack is empty: sp one word below state[0].
static bool gen_started(const nb_obj_gen_instance_t *self) {
    // After a yield, sp points at the slot of the yielded value, at state[0] or above, so the
    // comparison separates the two cases without a flag of its own.
    return self->code_state.sp != &self->code_state.state[0] - 1;
}

nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t self_in, nb_obj_t send_value, nb_obj_t throw_value,
                                      nb_obj_t *ret_val) {
    // Resumptions nest on the machine stack when one generator drives another, so the depth is
    // checked before any state changes.
    nb_cstack_check();
    nb_obj_gen_instance_t *self = gen(self_in);
    nb_code_state_t *cs = &self->code_state;
    // A null ip marks a finished generator. Resuming it again counts as a normal return of None,
    // so next() keeps reporting the end and close() can be repeated.
    if (cs->ip == nullptr) {
        *ret_val = nb_const_none;
        return NB_VM_RETURN_NORMAL;
    }
    // Null here means that the generator's own body, directly or through a call, is trying to
    // resume it; the single frame cannot be entered twice.
    if (self->pend_exc == NB_OBJ_NULL) {
        nb_raise_ValueError(NB_ERROR_TEXT("generator already executing"));
    }
    if (gen_started(self)) {
        *cs->sp = send_value; // the result of the suspended yield
    } else if (throw_value == NB_OBJ_NULL && send_value != nb_const_none) {
        // Thrown exceptions may enter a generator that has not started: they are raised at its
        // first instruction.
        nb_raise_TypeError(NB_ERROR_TEXT("can't send non-None value to a just-started generator"));
    }

    // An exception left by pend_throw takes precedence over throw_value. It has to be read before
    // the next store, which marks the generator as executing.
    nb_obj_t pending = self->pend_exc;
    nb_obj_t inject = pending == nb_const_none ? throw_value : pending;
    self->pend_exc = NB_OBJ_NULL;
    // Saved anew at each resumption, since every one may come from a caller in a different module.
    cs->old_globals = nb_globals_get();
    nb_globals_set(nb_obj_fun_bc_get_globals(cs->fun_bc));
    nb_vm_return_kind_t kind = nb_execute_bytecode(cs, inject);
    nb_globals_set(cs->old_globals);
    // Idle again, with the pending exception used up. Exceptions from the VM arrive as a return
    // kind, so this line and the restoring of the globals are reached in that case too.
    self->pend_exc = nb_const_none;

    switch (kind) {
    // The yielded value is handed out and its slot set to None, so the suspended frame does not
    // keep the value alive. The next resumption overwrites the slot with what is sent.
    case NB_VM_RETURN_YIELD:
        *ret_val = *cs->sp;
        *cs->sp = nb_const_none;
        break;
    case NB_VM_RETURN_NORMAL:
        // Marks the generator finished; only ip changes, so the return value can still be read
        // from the stack.
        cs->ip = nullptr;
        *ret_val = *cs->sp;
        break;
    case NB_VM_RETURN_EXCEPTION: {
        cs->ip = nullptr;
        nb_obj_t exc = cs->state[0];
        // A StopIteration escaping from the body would look to the caller like the ordinary end of
        // iteration, so a RuntimeError takes its place.
        if (nb_obj_exception_match(exc, &nb_type_StopIteration)) {
            exc = nb_obj_new_exception_msg(&nb_type_RuntimeError,
                                           NB_ERROR_TEXT("generator raised StopIteration"));
        }
        *ret_val = exc;
        break;
    }
    }
    return kind;
}

// One resumption as a method: a return raises StopIteration (without an argument for None),
// an exception propagates.
static nb_obj_t gen_resume_and_raise(nb_obj_t self_in, nb_obj_t send_value, nb_obj_t throw_value) {
    nb_obj_t ret;
    switch (nb_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
    case NB_VM_RETURN_YIELD:
        return ret;
    case NB_VM_RETURN_NORMAL:
        // Neither this call nor nlr_raise below returns, so the cases need no break. A body ending
        // in return 7 gives StopIteration(7), a plain return gives StopIteration without an
        // argument.
        nb_raise_StopIteration(ret == nb_const_none ? NB_OBJ_NULL : ret);
    default:
        nlr_raise(ret);
    }
}

// __next__: the end of the iteration is null, the return value kept for yield from / next().
static nb_obj_t gen_iternext(nb_obj_t self_in) {
    nb_obj_t ret;
    switch (nb_obj_gen_resume(self_in, nb_const_none, NB_OBJ_NULL, &ret)) {
    case NB_VM_RETURN_YIELD:
        return ret;
    case NB_VM_RETURN_NORMAL:
        // Only a value other than None is stored. For None the thread's field is not touched, and
        // the null result alone signals the end.
        if (ret != nb_const_none) {
            NB_STATE_THREAD(stop_iteration_arg) = ret;
        }
        return NB_OBJ_NULL;
    default:
        nlr_raise(ret);
    }
}

// ---- Methods ------------------------------------------------------------------------------------

static nb_obj_t gen_send(nb_obj_t self_in, nb_obj_t value) {
    // A null throw_value means that nothing is thrown. Unlike next(), the end of the generator is
    // raised here as StopIteration rather than returned as null.
    return gen_resume_and_raise(self_in, value, NB_OBJ_NULL);
}
static NB_DEFINE_CONST_FUN_OBJ_2(gen_send_obj, gen_send);

// throw(exc[, value[, tb]]): the value, when given and not None, is what is thrown.
static nb_obj_t gen_throw(size_t n_args, const nb_obj_t *args) {
    // args[0] is the generator, args[1] the exception and args[2] the optional value; a traceback
    // in args[3] is accepted and not used. throw(ValueError, e) throws e, while throw(ValueError,
    // None) throws ValueError.
    nb_obj_t exc = n_args > 2 && args[2] != nb_const_none ? args[2] : args[1];
    return gen_resume_and_raise(args[0], nb_const_none, exc);
}
// The limits 2 and 4 include the generator itself, so the method takes one to three arguments.
static NB_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_throw_obj, 2, 4, gen_throw);

// close(): GeneratorExit thrown in must end the generator. A fresh exception each time: a shared
// one outside the heap could not keep the traceback it collects while finally blocks run.
static nb_obj_t gen_close(nb_obj_t self_in) {
    nb_obj_t exit = nb_obj_new_exception(&nb_type_GeneratorExit);
    nb_obj_t ret;
    // A generator that has not started gets the exception at its first instruction and ends there;
    // a finished one reports a normal return.
    switch (nb_obj_gen_resume(self_in, nb_const_none, exit, &ret)) {
    case NB_VM_RETURN_YIELD:
        // The generator has yielded again, so it is still suspended and not finished when this
        // error is raised.
        nb_raise_RuntimeError(NB_ERROR_TEXT("generator ignored GeneratorExit"));
    case NB_VM_RETURN_EXCEPTION:
        // GeneratorExit coming back out is the expected end and is swallowed. Any other exception,
        // for instance from a finally block, goes to the caller of close().
        if (!nb_obj_exception_match(ret, &nb_type_GeneratorExit)) {
            nlr_raise(ret);
        }
        return nb_const_none;
    default:
        // A body that catches GeneratorExit and returns has ended properly; its return value is
        // dropped.
        return nb_const_none;
    }
}
static NB_DEFINE_CONST_FUN_OBJ_1(gen_close_obj, gen_close);

static nb_obj_t gen_pend_throw(nb_obj_t self_in, nb_obj_t exc) {
    nb_obj_gen_instance_t *self = gen(self_in);
    // While the body runs pend_exc is the execution mark, and storing an exception over it would
    // make the generator look idle.
    if (self->pend_exc == NB_OBJ_NULL) {
        nb_raise_ValueError(NB_ERROR_TEXT("generator already executing"));
    }
    // Nothing runs here: the exception waits for the next resumption. The old entry is returned so
    // that a caller can put it back, and passing None cancels a pending exception.
    nb_obj_t previous = self->pend_exc;
    self->pend_exc = exc;
    return previous;
}
static NB_DEFINE_CONST_FUN_OBJ_2(gen_pend_throw_obj, gen_pend_throw);

static nb_obj_t coro_await(nb_obj_t self_in) {
    // A coroutine is its own iterator, so awaiting it drives this same instance.
    return self_in;
}
static NB_DEFINE_CONST_FUN_OBJ_1(coro_await_obj, coro_await);

// ---- Types --------------------------------------------------------------------------------------

static void gen_print(const nb_print_t *print, nb_obj_t o, nb_print_kind_t kind) {
    (void)kind;
    // The instance holds no name; it is read from the function that its frame belongs to.
    nb_obj_t fun = NB_OBJ_FROM_PTR(gen(o)->code_state.fun_bc);
    if (nb_obj_get_type(o) == &nb_type_coro_instance) {
        nb_printf(print, "<coroutine object '%q' at %p>", nb_obj_fun_get_name(fun),
                  nb_obj_to_ptr(o));
    } else {
        nb_printf(print, "<generator object '%q' at %p>", nb_obj_fun_get_name(fun),
                  nb_obj_to_ptr(o));
    }
}

// Shared by both method tables so that they stay the same. It ends without a comma, which lets a
// table add entries after it.
#define GEN_METHODS                                                                                \
    {NB_ROM_QSTR(NB_QSTR_close), NB_ROM_PTR(&gen_close_obj)},                                      \
        {NB_ROM_QSTR(NB_QSTR_send), NB_ROM_PTR(&gen_send_obj)},                                    \
        {NB_ROM_QSTR(NB_QSTR_throw), NB_ROM_PTR(&gen_throw_obj)}, {                                \
        NB_ROM_QSTR(NB_QSTR_pend_throw), NB_ROM_PTR(&gen_pend_throw_obj)                           \
    }

static const nb_rom_map_elem_t gen_locals_table[] = {GEN_METHODS};
static NB_DEFINE_CONST_DICT(gen_locals_dict, gen_locals_table);

static const nb_rom_map_elem_t coro_locals_table[] = {
    GEN_METHODS,
    {NB_ROM_QSTR(NB_QSTR___await__), NB_ROM_PTR(&coro_await_obj)},
};
static NB_DEFINE_CONST_DICT(coro_locals_dict, coro_locals_table);

// The flag makes the instance its own iterator: iter() gives back the same object, and a second
// loop continues where the first one stopped.
NB_DEFINE_TYPE(nb_type_gen_instance, 3, NB_QSTR_generator, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_print(gen_print), nb_slot_iternext(gen_iternext),
               nb_slot_locals_dict(&gen_locals_dict));
// Differs from the generator type only in its name and in the method table with __await__.
NB_DEFINE_TYPE(nb_type_coro_instance, 3, NB_QSTR_coroutine, NB_TYPE_FLAG_ITER_IS_ITERNEXT,
               nb_slot_print(gen_print), nb_slot_iternext(gen_iternext),
               nb_slot_locals_dict(&coro_locals_dict));
