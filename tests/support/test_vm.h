#pragma once
// One interpreter session of a test program (test_vm.cpp): a collected heap, an optional Python
// value stack, a zeroed interpreter state set up afresh, the machine-stack limit, and objects
// kept alive across collections (host memory outside the heap is not scanned).

#include <cstddef>

#include "py/obj.h"

// What a session is made of.
struct test_vm_config_t {
    size_t heap_bytes;
    size_t pystack_bytes; // 0: no Python value stack
    size_t stack_limit;   // bytes of machine stack the interpreter may use below the thread's top
    void (*init)();       // sets the state up: nb_init, or nb_state_core_init for the core alone
};

// Starts a session: resets the test port (test_port.h) and the kept objects, then heap, value
// stack, stack limit and state in the order the supervisor uses. Ends the one before, if any.
void test_vm_begin(const test_vm_config_t &config);
// Ends the session: the heap's finalisers run, heap and value stack are freed.
void test_vm_end();

// The top of the calling thread's machine stack (it grows down from there), for
// nb_stack_set_top after running the interpreter on another thread.
void *test_thread_stack_top();

// Keeps o reachable until the session ends; returns o.
nb_obj_t test_keep(nb_obj_t o);
