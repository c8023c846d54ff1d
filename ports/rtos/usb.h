#pragma once
// The board's USB presentation: the device built from the serial and drive functions the boot
// file chose, started once after it ran.

#include "rtos/rtos.h"

#include <cstddef>

// Console on, data port off; before each boot-file run.
void usb_set_defaults(void);
// Configures and starts the USB device; messages go to the RTOS console. Once per boot.
void usb_init(void);
// The serial switches. They take effect when USB is next started (the console's output also at
// once).
bool usb_cdc_console_is_enabled(void);
bool usb_cdc_data_is_enabled(void);
void usb_cdc_set_enabled(bool console, bool data);
// False on this port (the host cannot be told apart from a charger); does nothing.
bool usb_connected(void);
void usb_disconnect(void);
// The drive's disk driver "SELKIE" for the mass-storage function; registers it once.
int usb_disk_register(void);
// Forgets the claim on the drive and any pending host content (tests; a board keeps them for the
// whole boot).
void usb_disk_reset(void);

// The receive queue of serial port `port` (0 console, 1 data), or null while it has none.
rtos_msgq_t port_serial_queue(int port);
// Gives the data port a receive queue of `capacity` bytes; its bytes never raise a keyboard
// interrupt. False when out of memory.
bool port_serial_open_data(size_t capacity);
