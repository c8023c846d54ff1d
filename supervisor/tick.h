#pragma once
// The counted 1 ms supervisor tick, the millisecond clock and the interruptible delay.

#include <cstdint>

// Counted users of the tick: it runs while the count is above 0.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);

// Called every millisecond by the port's timer, in interrupt context: counts the flush countdown
// down and queues the background tick. Never allocates.
void supervisor_tick(void);

// Milliseconds since boot (raw ticks of 1/1024 s scaled by 1000/1024).
uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);

// Number of users of the tick (for tests).
uint32_t supervisor_tick_enable_count(void);
// Raw ticks at the end of the last background tick.
uint64_t supervisor_last_finished_tick(void);

// Waits `ms`, running background work, and returns early when an exception becomes pending.
void nb_hal_delay_ms(uint32_t ms);
