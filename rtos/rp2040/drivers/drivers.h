#pragma once
// The chip's device drivers beneath rtos_devices.h and the USB stack: their start-up and what
// they share. The layer's start-up calls rp_drivers_init once, with the kernel able to start
// threads, before the supervisor runs.

#include <cstdint>

#include "rtos/rtos_devices.h"

// Starts the GPIO bank, the board's buses and UART and the USB device controller (its clock,
// its thread, its interrupt). The USB device appears on the bus only when the stack attaches it.
void rp_drivers_init(void);

// The USB controller alone (part of rp_drivers_init): installs its operations with the stack.
void rp_usb_init(void);
// True while the host has the bus suspended.
bool rp_usb_suspended(void);

// Each bus driver's start-up (part of rp_drivers_init); repeated calls do nothing.
void rp_gpio_init(void);
void rp_i2c_init(void);
void rp_spi_init(void);
void rp_uart_init(void);

// Routes `pin` to peripheral function `func` of IO_BANK0 with its pad set for that use: input
// enabled, output allowed, and a pull-up when `pull_up`. Does nothing when the pin has that
// function already, so a bus calls it before each transfer: a program may have taken the pin
// over as a digital pin in between.
void rp_pin_function(unsigned pin, uint32_t func, bool pull_up);
