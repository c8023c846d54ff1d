#pragma once
// The usb_cdc module: which USB serial ports exist, and switching them for the next start.

#include "shared-bindings/usb_cdc/Serial.h"

// The serial objects once USB has started with them, else null.
usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void);
usb_cdc_serial_obj_t *usb_cdc_serial_get_data(void);
// Sets the serial switches: the ports exist from the next start of USB (after a reset); console
// output follows the console switch at once.
void common_hal_usb_cdc_enable(bool console, bool data);
