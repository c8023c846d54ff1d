#pragma once
// Reloading the main program: at once on request, or after host writes have been quiet 750 ms.

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

void supervisor_set_run_reason(supervisor_run_reason_t reason);
supervisor_run_reason_t supervisor_get_run_reason(void);

enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

// Sets the run reason, makes the reload exception pending and wakes the main thread.
void reload_initiate(supervisor_run_reason_t run_reason);

void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
// A host write finished: (re)starts the quiet period; the first trigger interrupts running code.
void autoreload_trigger(void);
// True once 750 ms have passed since the last trigger with nothing suspending.
bool autoreload_ready(void);
bool autoreload_pending(void);
void autoreload_reset(void);
