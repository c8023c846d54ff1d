// Catch frames over the compiler's __builtin_setjmp / __builtin_longjmp.
//
// The builtins save only the frame, stack pointer and resume address; the function that
// expands nlr_push keeps all callee-saved registers in its own frame (the compiler treats the
// landing as clobbering them), so they are restored by that function's epilogue and visible to
// the conservative stack scan meanwhile.

#include "py/nlr.h"
#include "py/port_hooks.h"
#include "py/state.h"

// Under AddressSanitizer the frames a jump skips must be unpoisoned, as its longjmp does.
#if defined(__SANITIZE_ADDRESS__)
#define NLR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NLR_ASAN 1
#endif
#endif
#ifdef NLR_ASAN
extern "C" void __asan_handle_no_return(void);
#endif

void nlr_push_tail(nlr_buf_t *buf) {
    nb_state_thread_t &th = nb_state_ctx.thread;
    buf->prev = th.nlr_top;
    buf->ret_val = NB_OBJ_NULL;
    buf->pystack = th.pystack_cur;
    th.nlr_top = buf;
}

void nlr_pop(void) {
    nb_state_thread_t &th = nb_state_ctx.thread;
    th.nlr_top = th.nlr_top->prev;
}

void nlr_jump(nb_obj_t val) {
    nb_state_thread_t &th = nb_state_ctx.thread;
    nlr_buf_t *top = th.nlr_top;
    if (top == nullptr) {
        nb_port_fatal(NB_FATAL_NLR_JUMP_FAIL);
    }
    top->ret_val = val;
    // Callbacks registered after the frame lie deeper on the (downward-growing) stack.
    while (th.nlr_jump_callback_top != nullptr &&
           reinterpret_cast<uintptr_t>(th.nlr_jump_callback_top) <
               reinterpret_cast<uintptr_t>(top)) {
        nlr_jump_callback_node_t *node = th.nlr_jump_callback_top;
        th.nlr_jump_callback_top = node->prev;
        node->fun(node);
    }
    th.pystack_cur = static_cast<uint8_t *>(top->pystack);
    th.nlr_top = top->prev;
#ifdef NLR_ASAN
    __asan_handle_no_return();
#endif
    __builtin_longjmp(top->regs, 1);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    nb_state_thread_t &th = nb_state_ctx.thread;
    node->prev = th.nlr_jump_callback_top;
    node->fun = fun;
    th.nlr_jump_callback_top = node;
}

void nlr_pop_jump_callback(bool run) {
    nb_state_thread_t &th = nb_state_ctx.thread;
    nlr_jump_callback_node_t *node = th.nlr_jump_callback_top;
    th.nlr_jump_callback_top = node->prev;
    if (run) {
        node->fun(node);
    }
}
