// Status LED over the board's LED device. The status bar shows nothing until the console status
// line is built; its suspension count is kept so that callers can pair their calls already.

#include "supervisor/status_led.h"

#include "rtos/rtos.h"

static bool led_claimed;
static uint32_t current_color;
static uint8_t status_bar_suspended;

void status_led_init(void) {
    led_claimed = true;
}

void status_led_deinit(void) {
    if (led_claimed && current_color != 0) {
        current_color = 0;
        rtos_led_set(0);
    }
    led_claimed = false;
}

void new_status_color(uint32_t rgb) {
    if (!led_claimed) {
        return;
    }
    current_color = rgb;
    rtos_led_set(rgb);
}

void supervisor_status_bar_init(void) {
    status_bar_suspended = 0;
}

void supervisor_status_bar_update(void) {}

void supervisor_status_bar_request_update(bool force) {
    (void)force;
}

void supervisor_status_bar_suspend(void) {
    status_bar_suspended++;
}

void supervisor_status_bar_resume(void) {
    if (status_bar_suspended > 0) {
        status_bar_suspended--;
    }
}
