// Run reason and auto-reload debouncing. Triggers come from the USB thread, so the time stamp is
// a single word written whole.

#include "supervisor/reload.h"

#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"
#include "supervisor/vm_hooks.h"

// Decides when the program restarts and remembers why. A trigger stamps the time, and the first
// one also interrupts running code through reload_initiate; later ones only move the stamp, which
// autoreload_ready compares with the clock. A stamp of 0 means nothing is pending, and the stamp
// stays set until autoreload_reset or autoreload_enable clears it.
static supervisor_run_reason_t run_reason = RUN_REASON_STARTUP;
static volatile bool autoreload_enabled;
static volatile uint32_t autoreload_suspended;
static volatile uint32_t last_autoreload_trigger;

static constexpr uint32_t AUTORELOAD_DELAY_MS = 750;

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    run_reason = reason;
}

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return run_reason;
}

void reload_initiate(supervisor_run_reason_t reason) {
    // The reason is stored first so that it is in place when the reload exception is raised; the
    // wake-up lets an idle main thread notice it.
    supervisor_set_run_reason(reason);
    vm_schedule_reload();
    port_wake_main_task();
}

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) {
    // Blocks new triggers only; one already pending stays pending.
    autoreload_enabled = false;
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled;
}

// The USB thread and the main thread both change the mask: each change is one read-modify-write
// inside the critical section, so neither loses the other's bit.
void autoreload_suspend(uint32_t mask) {
    common_hal_mcu_disable_interrupts();
    autoreload_suspended = autoreload_suspended | mask;
    common_hal_mcu_enable_interrupts();
}

void autoreload_resume(uint32_t mask) {
    common_hal_mcu_disable_interrupts();
    autoreload_suspended = autoreload_suspended & ~mask;
    common_hal_mcu_enable_interrupts();
}

void autoreload_trigger(void) {
    // A trigger that arrives while suspended is dropped, not remembered for the resume.
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    if (now == 0) {
        now = 1; // 0 means "no trigger pending"
    }
    bool was_pending = last_autoreload_trigger != 0;
    last_autoreload_trigger = now;
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_ready(void) {
    uint32_t last = last_autoreload_trigger;
    if (last == 0 || autoreload_suspended != 0) {
        return false;
    }
    uint32_t now = supervisor_ticks_ms32();
    uint32_t elapsed = now - last;
    if (now < last) {
        elapsed--; // the clock wrapped
    }
    // With a stamp of 1000, a clock of 1750 is still too early and 1751 is ready.
    return elapsed > AUTORELOAD_DELAY_MS;
}

bool autoreload_pending(void) {
    return last_autoreload_trigger != 0;
}

void autoreload_reset(void) {
    last_autoreload_trigger = 0;
}
