#pragma once
// Frames of bytecode activations: their layout, argument binding and the bytecode loop.
//
// A frame is five header words, n_state state words and the exception-block stack. Local slot
// i is state[n_state - 1 - i]; the value stack starts at state[0] and grows upwards (sp one
// word below state[0] when empty). Plain calls carve frames from the Python value stack;
// generators keep theirs on the heap inside the generator instance.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "py/objfun.h"
#include "py/runtime.h"

// One active exception block. val_sp is the value-stack pointer at set-up, with
// NB_EXC_STACK_FINALLY set for a finally or with block; prev_exc is the exception whose handler
// is running (null before the handler is entered).
struct nb_exc_stack_t {
    const uint8_t *handler;
    uintptr_t val_sp;
    nb_obj_t prev_exc;
};
constexpr uintptr_t NB_EXC_STACK_FINALLY = 2;

struct nb_code_state_t {
    nb_obj_fun_bc_t *fun_bc;
    const uint8_t *ip; // the instruction being executed (resumption point when suspended)
    nb_obj_t *sp;      // top of the value stack when saved
    uint16_t n_state;
    uint16_t exc_sp_idx; // exception blocks in use, saved when yielding
    nb_obj_dict_t *old_globals;
    nb_obj_t state[]; // n_state words, then the exception-block stack
};
static_assert(sizeof(nb_code_state_t) == 5 * sizeof(nb_obj_t));

// The exception-block stack of a frame (just after its state words).
inline nb_exc_stack_t *nb_code_state_exc_stack(nb_code_state_t *cs) {
    return reinterpret_cast<nb_exc_stack_t *>(cs->state + cs->n_state);
}
// Bytes of a frame with n_state state words and n_exc_stack exception blocks.
constexpr size_t nb_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(nb_code_state_t) + n_state * sizeof(nb_obj_t) +
           n_exc_stack * sizeof(nb_exc_stack_t);
}

struct nb_bc_prelude_t;

// Binds the call's arguments (n_args positional values, then n_kw key/value pairs) to the
// parameters of cs->fun_bc, makes the cells and points ip at the first instruction. cs->fun_bc
// and cs->n_state must be set. Raises TypeError with the binding messages; may allocate.
void nb_setup_code_state(nb_code_state_t *cs, size_t n_args, size_t n_kw, const nb_obj_t *args);
// The same with the code unit's prelude already decoded (the call path decodes it once).
void nb_setup_code_state_prelude(nb_code_state_t *cs, const nb_bc_prelude_t *prelude, size_t n_args,
                                 size_t n_kw, const nb_obj_t *args);

// Runs the frame until it returns (value at *cs->sp), yields (value at *cs->sp; ip, sp and
// exc_sp_idx saved) or lets an exception escape (in cs->state[0]). inject_exc, if not null, is
// raised where a suspended generator resumes (or thrown into its YIELD_FROM). Never raises.
nb_vm_return_kind_t nb_execute_bytecode(nb_code_state_t *cs, nb_obj_t inject_exc);
