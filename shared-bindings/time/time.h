#pragma once
// The time module: the monotonic clock since start-up, a sleep that keeps background work
// running, and conversions between seconds since 1970 and dates. The board has no real-time
// clock, so nothing reads the current date.

#include <cstdint>

#include "py/obj.h"
#include "py/runtime_deps.h"

// The time module object (for the table of built-in modules).
extern const nb_obj_module_t nb_module_time;

// Milliseconds since start-up.
uint64_t common_hal_time_monotonic_ms(void);
// Nanoseconds since start-up, from the raw ticks (1/1024 s) and sub-ticks (1/32768 s).
uint64_t common_hal_time_monotonic_ns(void);
// Waits ms milliseconds running background work; returns early when an exception (Ctrl-C)
// becomes pending, which the caller's next poll raises.
void common_hal_time_delay_ms(uint32_t ms);
