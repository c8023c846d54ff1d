#pragma once
// The status LED (one RGB LED) and the status bar.

#include <cstdint>

// The LED is claimed between init and deinit; colours set outside that are ignored.
void status_led_init(void);
void status_led_deinit(void);
// 0xRRGGBB; 0 is off.
void new_status_color(uint32_t rgb);

void supervisor_status_bar_init(void);
void supervisor_status_bar_update(void);
void supervisor_status_bar_request_update(bool force);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
