#pragma once
// The machine-stack depth check that bounds every recursion driven by data.

#include <cstddef>
#include <cstdint>

// Records the top of the interpreter thread's stack (an address on or above the caller's frame).
void nb_stack_set_top(void *top);
// Sets the usable depth in bytes (the supervisor gives the stack size minus 1024).
void nb_stack_set_limit(size_t limit);
// Bytes of machine stack in use below the recorded top.
size_t nb_stack_usage(void);
// True when the stack is at or past the limit (for callers that must stop without raising).
bool nb_stack_is_low(void);
// True when at least reserve bytes remain below the limit (always true with no stack recorded).
bool nb_stack_has_room(size_t reserve);
// Raises RuntimeError "maximum recursion depth exceeded" when the stack is at or past the limit.
void nb_cstack_check(void);
