// Port start-up, the supervisor's time base, sleeping and waking, and the board's reset.

#include "rtos/rtos.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

// Hands the RTOS main thread to kelpie_main and gives the supervisor its clock and its sleep.
// Sleeping rests on one event bit and one deadline: port_interrupt_after_ticks records the
// deadline, port_idle_until_interrupt waits for whichever comes first, and port_wake_main_task
// sets the bit. port_init has to run before the tick or sleep calls, since it creates the timer
// and event they use.
int kelpie_main(void);

// The RTOS application entry, on the main thread.
int rtos_app_main(void) {
    return kelpie_main();
}

static rtos_event_t main_needed;
static bool deadline_pending;
static int64_t next_timepoint; // RTOS uptime tick of the earliest pending wake-up
static rtos_timer_t tick_timer;

static constexpr uint32_t MAIN_NEEDED_BIT = 1;
static constexpr int MAIN_THREAD_PRIORITY = 14;
static constexpr int64_t TICK_PERIOD = RTOS_TICKS_PER_SEC / 1000; // 1 ms

static void tick_timer_handler(rtos_timer_t timer) {
    (void)timer;
    supervisor_tick();
}

safe_mode_t port_init(void) {
    rtos_thread_priority_set_current(MAIN_THREAD_PRIORITY);
    if (main_needed == nullptr) {
        main_needed = rtos_event_create();
    }
    if (tick_timer == nullptr) {
        tick_timer = rtos_timer_create(tick_timer_handler);
    }
    deadline_pending = false;
    return SAFE_MODE_NONE;
}

uint32_t *port_stack_get_limit(void) {
    uintptr_t start;
    size_t size, reserved;
    rtos_thread_stack_info(&start, &size, &reserved);
    return reinterpret_cast<uint32_t *>(start);
}

uint32_t *port_stack_get_top(void) {
    uintptr_t start;
    size_t size, reserved;
    rtos_thread_stack_info(&start, &size, &reserved);
    // The reserved bytes are taken off the high end: start 0x1000, size 0x800 and reserved 0x40
    // give 0x17C0.
    return reinterpret_cast<uint32_t *>(start + size - reserved);
}

uint64_t port_ticks_from_uptime(int64_t uptime_ticks, uint8_t *subticks) {
    // Multiplying first keeps the fraction of a second: half a second of uptime gives 16384, which
    // is then split into whole ticks and subticks.
    int64_t t = uptime_ticks * 32768 / RTOS_TICKS_PER_SEC;
    if (subticks != nullptr) {
        *subticks = uint8_t(t % PORT_SUBTICKS_PER_TICK);
    }
    return uint64_t(t / PORT_SUBTICKS_PER_TICK);
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    return port_ticks_from_uptime(rtos_uptime_ticks(), subticks);
}

void port_enable_tick(void) {
    rtos_timer_start(tick_timer, TICK_PERIOD, TICK_PERIOD);
}

void port_disable_tick(void) {
    rtos_timer_stop(tick_timer);
}

void port_interrupt_after_ticks(uint32_t ticks) {
    int64_t when = rtos_uptime_ticks() + int64_t(ticks) * RTOS_TICKS_PER_SEC / PORT_TICKS_PER_SEC;
    // Only the earliest request is kept: with 500 pending, 300 replaces it and 800 is dropped.
    if (!deadline_pending || when < next_timepoint) {
        next_timepoint = when;
        deadline_pending = true;
    }
}

void port_idle_until_interrupt(void) {
    rtos_timeout_t timeout = RTOS_FOREVER;
    if (deadline_pending) {
        int64_t left = next_timepoint - rtos_uptime_ticks();
        timeout = left > 0 ? left : RTOS_NO_WAIT;
    }
    // The bit is cleared on wake, never before the wait, so a wake-up between the caller's
    // check and this wait is not lost.
    rtos_event_wait(main_needed, MAIN_NEEDED_BIT, true, timeout);
    // Cleared whatever ended the wait, so a caller still needing a timed wake-up must request it
    // again before sleeping, or the next wait has no time limit.
    deadline_pending = false;
}

void port_wake_main_task(void) {
    // A wake-up that comes before port_init has made the event is dropped.
    if (main_needed != nullptr) {
        rtos_event_set(main_needed, MAIN_NEEDED_BIT);
    }
}

uint32_t port_get_saved_word(void) {
    return rtos_retained_word_get();
}

void port_set_saved_word(uint32_t word) {
    rtos_retained_word_set(word);
}

void port_boot_info(void) {}
void port_background_task(void) {}
void port_background_tick(void) {}
void port_start_background_tick(void) {}
void port_finish_background_tick(void) {}

bool port_boot_button_pressed(void) {
    return false;
}

void reset_cpu(void) {
    rtos_reboot();
}

void port_program_finished(int status) {
    rtos_host_program_finished(status);
}

bool port_unattended(void) {
    return rtos_host_unattended();
}
