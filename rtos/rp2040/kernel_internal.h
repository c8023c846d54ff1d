#pragma once
// What the kernel's files share: waiting and waking, the time base, start-up hooks.

#include <cstdint>

#include "rtos/rp2040/kernel.h"

enum rp_thread_state : uint8_t { RP_THREAD_READY, RP_THREAD_BLOCKED, RP_THREAD_DEAD };

// Blocks the calling thread on `obj` until a waker names it or the microsecond time `wake_at`
// passes (-1: no time-out). Called with the interrupt lock held as `key`; returns with it held.
// True when woken, false on time-out, and false at once where nothing may block (in an
// interrupt handler, or with the interrupt lock already held outside the caller's).
bool rp_kernel_wait(const void *obj, int64_t wake_at, uint32_t key);
// Wakes every thread blocked on `obj`. Callable from interrupt handlers, with interrupts off.
void rp_kernel_wake_all(const void *obj);
// The microsecond time at which a time-out in RTOS ticks from now ends; -1 for RTOS_FOREVER.
int64_t rp_kernel_deadline(rtos_timeout_t timeout);
// Re-arms the kernel's timer alarm for the earliest thread time-out or timer expiry.
void rp_kernel_alarm_update(void);
// Runs the software timers that are due (interrupt context); returns their earliest next expiry,
// -1 for none.
int64_t rp_timers_run(int64_t now);

// Start-up, in this order, from the reset handler.
void rp_clocks_init(void);
void rp_uart0_init(void);
void rp_heap_init(void);
void rp_flash_init(void);
[[noreturn]] void rp_kernel_start(void);
