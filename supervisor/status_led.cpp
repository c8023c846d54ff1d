// Status LED: the board's single-colour LED on pin P_13, so any colour but 0 is "on". The colour
// is remembered across init and deinit; only a change of colour is written to the pin.

#include "supervisor/status_led.h"

#include "ports/rtos/common-hal/microcontroller/Pin.h"
#include "rtos/rtos.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

// Lives outside the interpreter heap: the LED is used between runs.
static digitalio_digitalinout_obj_t single_color_led;
static constexpr uint32_t COLOR_UNKNOWN = 0x1000000;
static uint32_t current_status_color;
static bool status_led_init_in_progress;
static uint8_t rgb_status_brightness = 255; // stored only: the LED cannot dim

uint32_t color_brightness(uint32_t rgb, uint8_t brightness) {
    uint32_t r = ((rgb >> 16) & 0xFF) * brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xFF) * brightness / 255;
    uint32_t b = (rgb & 0xFF) * brightness / 255;
    return r << 16 | g << 8 | b;
}

void status_led_init(void) {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    if (common_hal_digitalio_digitalinout_deinited(&single_color_led) &&
        common_hal_digitalio_digitalinout_construct(&single_color_led, &pin_P_13) ==
            DIGITALINOUT_OK) {
        // At the stored colour's level at once, so that claiming the pin never flashes the LED.
        bool on = current_status_color != COLOR_UNKNOWN && current_status_color != 0;
        (void)common_hal_digitalio_digitalinout_switch_to_output(&single_color_led, on,
                                                                 DRIVE_MODE_PUSH_PULL);
    }
    uint32_t stored = current_status_color;
    current_status_color = COLOR_UNKNOWN; // forces the colour to be applied again
    new_status_color(stored == COLOR_UNKNOWN ? 0 : stored);
    status_led_init_in_progress = false;
}

void status_led_deinit(void) {
    // Releasing the pin leaves its level (pins are not reset on this port); the colour is kept.
    common_hal_digitalio_digitalinout_deinit(&single_color_led);
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    uint32_t scaled = color_brightness(rgb, get_status_brightness());
    current_status_color = rgb;
    if (!common_hal_digitalio_digitalinout_deinited(&single_color_led)) {
        common_hal_digitalio_digitalinout_set_value(&single_color_led, scaled != 0);
        rtos_led_set(rgb);
    }
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
}

uint8_t get_status_brightness(void) {
    return 255;
}
