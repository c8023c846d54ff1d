#pragma once
// Shared by the host board's device drivers (rtos/posix/*_posix.cpp). Host-only.

#include "rtos/rtos_devices.h"

// The device records of the board's device tree.
rtos_device_t host_gpio_device(void);
rtos_device_t host_i2c_device(void);
rtos_device_t host_spi_device_record(void);
rtos_device_t host_uart_device(void);

// Puts every pin in its reset state (input, no pull, latch low, nothing driving it).
void host_gpio_init(void);

// Raises `signal` with `result` (any thread).
void host_poll_signal_raise(rtos_poll_signal_t signal, int result);

// Connects the SPI devices to their chip-select pins; after the description file is read.
void host_spi_wire(void);
