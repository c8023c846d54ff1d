#pragma once
// The supervisor's seam to the interpreter: creating and destroying its state for one run, the
// heap's pointer tests and marking, and printing the exception that ended a run. One file,
// supervisor/vm_glue.cpp, maps these onto the interpreter core.

#include <cstddef>
#include <cstdint>

// An object word of the interpreter; 0 is "no object".
typedef uintptr_t vm_obj_t;
constexpr vm_obj_t VM_OBJ_NULL = 0;
// Load marker word: passed to cleanup to leave the saved traceback text untouched.
constexpr vm_obj_t VM_OBJ_SENTINEL = 4;

// Machine-stack checking for the coming run: the stack's top and the usable depth in bytes.
void vm_stack_init(uint32_t *top, size_t limit);
// Python value stack and the first heap area of the run.
void vm_pystack_init(void *start, void *end);
void vm_gc_init(void *start, void *end);
// Interpreter state of the run; sys.path = ['', '/', '/lib'], sys.argv = [].
void vm_init(void);
void vm_deinit(void);
// End of the run: interned-string pools and the heap are dropped.
void vm_qstr_reset(void);
void vm_gc_deinit(void);

// True when `pointer` lies in the interpreter heap of the current run.
bool vm_ptr_on_heap(const void *pointer);
// Marks `pointer` during a collection when it is a heap block.
void vm_gc_mark_pointer(void *pointer);

// Prints `exception` with its traceback through `write` (a console or a counting sink).
typedef void (*vm_write_fn)(void *env, const char *data, size_t len);
void vm_print_exception(vm_obj_t exception, vm_write_fn write, void *env);
// True for the interpreter's reload exception object.
bool vm_is_reload_exception(vm_obj_t exception);
// The name of an exception's type, for the status text.
const char *vm_exception_type_name(vm_obj_t exception);

// True while an exception (keyboard interrupt, reload) waits to be raised in the running code.
bool vm_exception_pending(void);

// Makes the interpreter's reload exception the pending exception (the running code stops at its
// next check). Callable from other threads.
void vm_schedule_reload(void);
// Makes the keyboard interrupt pending; callable from interrupt context.
void vm_schedule_keyboard_interrupt(void);

// True when `path` (relative to the run's current directory) names a regular file.
bool vm_is_regular_file(const char *path);
// Changes the current directory of the run; false when that failed (the directory is gone).
bool vm_chdir(const char *path);

// Unmounts what the run mounted in its heap; the internal drive becomes current again.
void vm_unmount_heap_mounts(void);
