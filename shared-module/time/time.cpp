// The time module's clocks and sleep on the supervisor's time base.

#include "shared-bindings/time/time.h"

#include "supervisor/port.h"
#include "supervisor/tick.h"

uint64_t common_hal_time_monotonic_ms(void) {
    return supervisor_ticks_ms64();
}

uint64_t common_hal_time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return time_ns_from_ticks(ticks, subticks);
}

void common_hal_time_delay_ms(uint32_t ms) {
    nb_hal_delay_ms(ms);
}
