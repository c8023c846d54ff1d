#pragma once
// The status LED (the board's single-colour LED).

#include <cstdint>

// The LED (pin P_13) is claimed between init and deinit; init shows the stored colour again,
// deinit leaves the LED as it is. A colour set while it is not claimed is stored only.
void status_led_init(void);
void status_led_deinit(void);
// 0xRRGGBB; 0 is off, anything else on. Only a colour different from the stored one is written.
void new_status_color(uint32_t rgb);
// Each 8-bit channel of `rgb` scaled by brightness / 255.
uint32_t color_brightness(uint32_t rgb, uint8_t brightness);

// The brightness a program asked for is stored; the LED itself only knows on and off, so the
// brightness used is always 255.
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
