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
// Nanoseconds of `ticks` raw ticks (1/1024 s) and `subticks` sub-ticks (1/32768 s): 976,562.5
// per tick (the half kept by adding ticks / 2) and 30,518 per sub-tick, in 64 bits.
constexpr uint64_t time_ns_from_ticks(uint64_t ticks, uint32_t subticks) {
    return ticks * 976562u + ticks / 2 + uint64_t(subticks) * 30518u;
}
static_assert(time_ns_from_ticks(1, 0) == 976562 && time_ns_from_ticks(2, 0) == 1953125 &&
              time_ns_from_ticks(3, 0) == 2929687 && time_ns_from_ticks(0, 1) == 30518 &&
              time_ns_from_ticks(1024, 0) == 1000000000 &&
              time_ns_from_ticks(uint64_t(1) << 40, 31) > time_ns_from_ticks(uint64_t(1) << 40, 0));

// Nanoseconds since start-up, from the port's raw ticks and sub-ticks.
uint64_t common_hal_time_monotonic_ns(void);
// Waits ms milliseconds running background work; returns early when an exception (Ctrl-C)
// becomes pending, which the caller's next poll raises.
void common_hal_time_delay_ms(uint32_t ms);
