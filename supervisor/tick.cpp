// The supervisor tick and the time base built on the port's raw ticks.

#include "supervisor/tick.h"

#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/background_callback.h"
#include "supervisor/board_hooks.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/vm_hooks.h"

// Turns the port's raw ticks into milliseconds and delays, and keeps the periodic tick running
// while it has users. Each tick does the short filesystem step at once and queues the longer
// display, filesystem and port work as a background callback. Enable and disable calls must be
// paired, as the first user starts the port's tick and the last one stops it.
static uint32_t tick_enable_count;
static background_callback_t tick_callback;
static volatile uint64_t last_finished_tick;

static void supervisor_background_tick(void *unused) {
    (void)unused;
    port_start_background_tick();
    displayio_background();
    filesystem_background();
    port_background_tick();
    // Stamped after the work, so it tells when a pass was completed, not when it began.
    last_finished_tick = port_get_raw_ticks(nullptr);
    port_finish_background_tick();
}

void supervisor_tick(void) {
    filesystem_tick();
    background_callback_add(&tick_callback, supervisor_background_tick, nullptr);
}

void supervisor_enable_tick(void) {
    // With interrupts off, the count and the port's tick change together; an interrupt in between
    // could see one without the other.
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count == 0) {
        port_enable_tick();
    }
    tick_enable_count++;
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    // An extra call at 0 would otherwise wrap the count to 4294967295 and keep the tick on.
    if (tick_enable_count > 0) {
        tick_enable_count--;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

uint32_t supervisor_tick_enable_count(void) {
    return tick_enable_count;
}

uint64_t supervisor_last_finished_tick(void) {
    return last_finished_tick;
}

uint64_t supervisor_ticks_ms64(void) {
    // Multiplying first keeps the fraction of a second that an early division would drop.
    return port_get_raw_ticks(nullptr) * 1000 / PORT_TICKS_PER_SEC;
}

uint32_t supervisor_ticks_ms32(void) {
    // Wraps after about 49.7 days, so compare times by unsigned subtraction.
    return uint32_t(supervisor_ticks_ms64());
}

static uint64_t raw_subticks(void) {
    uint8_t sub;
    // Ticks and subticks come from one call, so they belong to the same moment.
    uint64_t ticks = port_get_raw_ticks(&sub);
    return ticks * PORT_SUBTICKS_PER_TICK + sub;
}

void nb_hal_delay_ms(uint32_t ms) {
    // 64-bit: ms × 32768 overflows 32 bits after about 36 hours of delay.
    uint64_t deadline = raw_subticks() + uint64_t(ms) * 32768 / 1000;
    // Signed, so a deadline already passed gives a negative number and ends the loop. A delay of
    // 10 ms is 327 subticks. A pending exception ends the delay early and is left pending for the
    // caller.
    int64_t remaining = int64_t(deadline - raw_subticks());
    while (remaining > 0 && !vm_exception_pending()) {
        background_callback_run_all();
        if (vm_exception_pending()) {
            break;
        }
        // The last 31 subticks, just under a millisecond, are spent looping over background work
        // instead of sleeping.
        if (remaining > 31) {
            port_interrupt_after_ticks(uint32_t(remaining / PORT_SUBTICKS_PER_TICK));
            port_idle_until_interrupt();
        }
        remaining = int64_t(deadline - raw_subticks());
    }
}
