// The machine-stack depth check.

#include "py/objexcept.h"
#include "py/stackctrl.h"
#include "py/state.h"

// Measures machine stack depth as the distance from a recorded top address down to a local
// variable and compares it with a byte limit in the thread state; with no top recorded, no check
// fails.
void nb_stack_set_top(void *top) {
    nb_state_ctx.thread.stack_top = static_cast<char *>(top);
}

void nb_stack_set_limit(size_t limit) {
    nb_state_ctx.thread.stack_limit = limit;
}

// Kept out of line so that the local sits in a frame of its own; the subtraction relies on a stack
// that grows downwards.
__attribute__((noinline)) size_t nb_stack_usage(void) {
    volatile char here = 0;
    char *top = nb_state_ctx.thread.stack_top;
    if (top == nullptr) {
        return 0; // no stack recorded (before the first run): nothing to check against
    }
    return size_t(top - const_cast<char *>(&here));
}

bool nb_stack_is_low(void) {
    return nb_state_ctx.thread.stack_top != nullptr &&
           nb_stack_usage() >= nb_state_ctx.thread.stack_limit;
}

bool nb_stack_has_room(size_t reserve) {
    return nb_state_ctx.thread.stack_top == nullptr ||
           nb_stack_usage() + reserve < nb_state_ctx.thread.stack_limit;
}

void nb_cstack_check(void) {
    if (nb_stack_is_low()) {
        nb_raise_recursion_depth();
    }
}
