#pragma once
// Generators and coroutines: the instance that owns a suspended frame of the bytecode loop, its
// resumption protocol and the methods send, throw, close, pend_throw and __await__.
//
// Calling a generator function binds the arguments into a frame allocated once on the heap,
// inline in the instance; every resumption runs the bytecode loop on that frame without further
// allocation. pend_exc: None when idle, null while executing, otherwise an exception to throw
// in at the next resumption. A finished generator has a null code_state.ip.

#include <cstddef>
#include <cstdint>

#include "py/bc_call.h"
#include "py/obj.h"
#include "py/runtime.h"

// A generator or coroutine instance: one heap block of the record and its frame.
struct nb_obj_gen_instance_t {
    nb_obj_base_t base;
    nb_obj_t pend_exc;
    nb_code_state_t code_state; // variable length: ends the record
};
static_assert(sizeof(nb_obj_gen_instance_t) == 7 * sizeof(nb_obj_t));

// The types bytecode functions take when their code is a generator or a coroutine (the layout
// of nb_obj_fun_bc_t): call (makes an instance), print and attr as functions; they bind self.
extern const nb_obj_type_def_t<3> nb_type_gen_wrap;
extern const nb_obj_type_def_t<3> nb_type_coro_wrap;
// "generator" and "coroutine" instances: print, iter (their __next__), locals_dict.
extern const nb_obj_type_def_t<3> nb_type_gen_instance;
extern const nb_obj_type_def_t<3> nb_type_coro_instance;

// A new generator (or coroutine, for a coroutine wrapper) instance of the wrapper fun with the
// arguments bound; nothing runs. Raises the binding TypeErrors and MemoryError.
nb_obj_t nb_obj_new_gen_instance(nb_obj_t fun, size_t n_args, size_t n_kw, const nb_obj_t *args);

// One resumption: send_value goes to the suspended yield (None for a generator not started),
// throw_value (or a pending exception, which replaces it) is raised there. *ret_val gets the
// yielded value, the returned value or the exception (a StopIteration escaping the body becomes
// RuntimeError "generator raised StopIteration"). A finished generator returns None normally.
// Raises ValueError "generator already executing", TypeError "can't send non-None value to a
// just-started generator", and RuntimeError when the machine stack is exhausted.
nb_vm_return_kind_t nb_obj_gen_resume(nb_obj_t self_in, nb_obj_t send_value, nb_obj_t throw_value,
                                      nb_obj_t *ret_val);
