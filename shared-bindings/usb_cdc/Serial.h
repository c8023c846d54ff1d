#pragma once
// usb_cdc.Serial: a USB serial port (the console, or the data port) as a stream. The records are
// the port's (ports/rtos/common-hal/usb_cdc); these are the operations the bindings call.

#include "py/obj.h"

#include <cstddef>
#include <cstdint>

struct usb_cdc_serial_obj_t;

// The Python type of the serial ports: read, readinto, readline, readlines, write, flush,
// reset_input_buffer, reset_output_buffer; properties in_waiting, out_waiting, connected,
// timeout and write_timeout.
extern const nb_obj_type_def_t<3> usb_cdc_serial_type;

// Reads up to `len` bytes, waiting up to the read time-out for each; returns the count, which is
// 0 after a time-out. Raises a pending exception (Ctrl-C on the console) while it waits.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len);
// Sends every byte; returns `len`.
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self);
bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self);
// Time-outs in RTOS ticks; -1 is no limit.
int64_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, int64_t ticks);
int64_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self);
void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, int64_t ticks);

// Seconds to RTOS ticks, rounded up (0.5 is 5000 ticks); negative is no limit (-1). Values past
// the largest time-out are clamped to it. NaN must be refused by the caller.
int64_t usb_cdc_seconds_to_ticks(nb_float_t seconds);
// The largest time-out in ticks (about 2.5 days).
constexpr int64_t USB_CDC_MAX_TIMEOUT_TICKS = 0x7FFFFFFF;
