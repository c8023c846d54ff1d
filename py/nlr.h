#pragma once
// Catch frames: raising is a non-local jump to the innermost registered frame.
//
// Usage:
//     nlr_buf_t nlr;
//     if (nlr_push(&nlr) == 0) {
//         ... code that may raise ...
//         nlr_pop();
//     } else {
//         ... nlr.ret_val is the raised object; the frame is already unlinked ...
//     }
// nlr_push is a macro over the compiler's __builtin_setjmp: it must expand in the function
// whose frame the jump resumes. That builtin makes the registering function keep every
// callee-saved register on its stack frame, so the conservative scan sees them. Locals changed
// after nlr_push and read after a landing must be volatile.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct nlr_buf_t {
    nlr_buf_t *prev;
    nb_obj_t ret_val;
    void *regs[10]; // the jump context (__builtin_setjmp uses the first five words)
    void *pystack;
};

// A clean-up that runs when a jump passes through it. Embed it first in a larger record to
// carry data.
struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(nlr_jump_callback_node_t *node);
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Links buf as the innermost frame and records the Python value-stack pointer (nlr_push's
// first half; do not call directly).
void nlr_push_tail(nlr_buf_t *buf);

// 0 when the frame is registered; non-zero when a jump lands here (buf->ret_val = raised).
#define nlr_push(buf) (nlr_push_tail(buf), __builtin_setjmp((buf)->regs))

// Unlinks the innermost frame (normal path, before the registering function returns).
void nlr_pop(void);

// Jumps to the innermost frame with val: runs the jump callbacks registered after it,
// restores the value-stack pointer, unlinks it. Without a frame: safe mode (NLR jump fail).
[[noreturn]] void nlr_jump(nb_obj_t val);

// Registers node with fun; nlr_pop_jump_callback(run) unlinks the newest, running it if run.
void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run);

// Raises o (an exception object) — nlr_jump under the name the interpreter uses.
[[noreturn]] inline void nlr_raise(nb_obj_t o) {
    nlr_jump(o);
}
