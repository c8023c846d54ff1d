#pragma once
// The status LED (the board's single-colour LED).

#include <cstdint>

// The LED is claimed between init and deinit; colours set outside that are ignored.
void status_led_init(void);
void status_led_deinit(void);
// 0xRRGGBB; 0 is off, anything else on.
void new_status_color(uint32_t rgb);

// The brightness a program asked for is stored; the LED itself only knows on and off, so the
// brightness used is always 255.
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
