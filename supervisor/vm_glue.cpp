// Maps the supervisor's interpreter seam onto the interpreter core. Until the core is in the
// build these are the neutral answers: no state, no heap.

#include "supervisor/vm_hooks.h"

void vm_stack_init(uint32_t *top, size_t limit) {
    (void)top;
    (void)limit;
}

void vm_pystack_init(void *start, void *end) {
    (void)start;
    (void)end;
}

void vm_gc_init(void *start, void *end) {
    (void)start;
    (void)end;
}

void vm_init(void) {}
void vm_deinit(void) {}
void vm_qstr_reset(void) {}
void vm_gc_deinit(void) {}

bool vm_ptr_on_heap(const void *pointer) {
    (void)pointer;
    return false;
}

void vm_gc_mark_pointer(void *pointer) {
    (void)pointer;
}

void vm_print_exception(vm_obj_t exception, vm_write_fn write, void *env) {
    (void)exception;
    (void)write;
    (void)env;
}

bool vm_is_reload_exception(vm_obj_t exception) {
    (void)exception;
    return false;
}

const char *vm_exception_type_name(vm_obj_t exception) {
    (void)exception;
    return "Exception";
}

bool vm_exception_pending(void) {
    return false;
}

void vm_schedule_reload(void) {}
void vm_schedule_keyboard_interrupt(void) {}

bool vm_chdir(const char *path) {
    (void)path;
    return true;
}
