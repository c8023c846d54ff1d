#pragma once
// What the interpreter core needs from the port and the supervisor. py only declares these;
// the port (ports/rtos) and the supervisor implement them, and unit tests bring their own.
// The declarations match the port's and supervisor's own headers.

#include <cstddef>
#include <cstdint>

// The port heap (outlives runs): heap areas are taken from it. Null when exhausted.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *pointer);
// The largest block port_malloc could grant now.
size_t port_heap_get_largest_free_size(void);

// Runs the queued background callbacks on the main thread (nested calls do nothing).
void background_callback_run_all(void);
// Marks the data of queued callbacks, the displays' objects and other supervisor roots during a
// collection (through gc_collect_ptr / gc_collect_root).
void supervisor_gc_collect_roots(void);

// Ends the main thread's idle sleep at once. Callable from interrupts and other threads.
void port_wake_main_task(void);

// The port's nestable critical section (excludes interrupt handlers).
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);

// Fatal faults of the core: the board restarts into safe mode with this reason. The values
// are the supervisor's safe-mode reason codes.
enum nb_fatal_reason_t : uint8_t {
    NB_FATAL_GC_ALLOC_OUTSIDE_VM = 3,
    NB_FATAL_NLR_JUMP_FAIL = 7,
};
[[noreturn]] void nb_port_fatal(nb_fatal_reason_t reason);
