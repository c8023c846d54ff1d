// Status LED over the board's LED device: a single-colour LED, so any colour but 0 is "on".

#include "supervisor/status_led.h"

#include "rtos/rtos.h"

static bool led_claimed;
static uint32_t current_color;
static uint8_t rgb_status_brightness = 255; // stored only: the LED cannot dim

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

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
}

uint8_t get_status_brightness(void) {
    return 255;
}
