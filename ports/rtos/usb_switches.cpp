// The USB serial switches: which serial ports the next USB start builds. The boot file sets
// them (usb_cdc.enable); they hold for the whole boot.

#include "ports/rtos/usb.h"

#include "supervisor/board_hooks.h"

static bool console_enabled = true, data_enabled = false;

void usb_set_defaults(void) {
    console_enabled = true;
    data_enabled = false;
}

bool usb_cdc_console_is_enabled(void) {
    return console_enabled;
}

bool usb_cdc_data_is_enabled(void) {
    return data_enabled;
}

void usb_cdc_set_enabled(bool console, bool data) {
    console_enabled = console;
    data_enabled = data;
}

bool usb_connected(void) {
    return false;
}

void usb_disconnect(void) {}
