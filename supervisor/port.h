#pragma once
// What the supervisor needs of the port: start-up, the port heap, stack bounds, the time base,
// sleeping and waking, the critical section and reset. Implemented in ports/rtos/.

#include <cstddef>
#include <cstdint>

#include "supervisor/safe_mode.h"

// Supervisor ticks are 1/1024 s; sub-ticks 1/32768 s.
constexpr uint32_t PORT_SUBTICKS_PER_TICK = 32;
constexpr uint32_t PORT_TICKS_PER_SEC = 1024;

// Once at start: lowers the main thread's priority, prepares the tick timer. Returns the safe-mode
// reason the port detected (always none on this board).
safe_mode_t port_init(void);

// The port heap: long-lived supervisor buffers and the interpreter's heap areas. Survives runs.
// port_malloc and port_realloc return null on exhaustion; port_free ignores null. Thread-safe.
void port_heap_init(void);
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *pointer);
void *port_realloc(void *pointer, size_t size, bool dma_capable);
// The largest block port_malloc can currently grant; caps each new interpreter-heap area.
size_t port_heap_get_largest_free_size(void);

// The main thread's stack: lowest address, and the top usable by the firmware.
uint32_t *port_stack_get_limit(void);
uint32_t *port_stack_get_top(void);

// Raw ticks since boot; `subticks` (when not null) gets the sub-tick within the tick.
uint64_t port_get_raw_ticks(uint8_t *subticks);

// The conversion behind it: RTOS uptime ticks (1/10,000 s) to supervisor ticks and sub-ticks.
uint64_t port_ticks_from_uptime(int64_t uptime_ticks, uint8_t *subticks);

// Start or stop the 1 ms timer that calls supervisor_tick().
void port_enable_tick(void);
void port_disable_tick(void);

// Arranges a wake-up after `ticks`; an earlier pending wake-up is kept.
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps until the pending wake-up or port_wake_main_task(), whichever comes first.
void port_idle_until_interrupt(void);
// Ends the main thread's idle at once. Callable from interrupts and other threads.
void port_wake_main_task(void);

// Word kept across a warm reset (0 after power-up): a safe-mode request survives the reset.
uint32_t port_get_saved_word(void);
void port_set_saved_word(uint32_t word);

// Hooks that do nothing on this board.
void reset_port(void);
void port_boot_info(void);
void port_background_task(void);
void port_background_tick(void);
void port_start_background_tick(void);
void port_finish_background_tick(void);
bool port_boot_button_pressed(void);

// Warm reboot; does not return.
[[noreturn]] void reset_cpu(void);

// The host board's `run` mode ends here with the run's exit status; nothing on the chip.
void port_program_finished(int status);
// Called once the internal drive is mounted, before the safe-mode window: the host board's `run`
// mode puts its program there; nothing on the chip.
void port_drive_ready(void);
// True when no host can be attached (the host board's `run` mode); false on the chip.
bool port_unattended(void);
