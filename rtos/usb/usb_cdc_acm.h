#pragma once
// The two CDC-ACM serial functions ("cdc_acm_0" is port 0, "cdc_acm_1" port 1) as the firmware
// sees them: a receive handler per byte, blocking polled output and the host's line state.

#include "rtos/rtos.h"

#include <cstddef>
#include <cstdint>

// Sets the handler that receives each byte of `port` (interrupt context on the chip). A refused
// byte stays with the host: the function NAKs until usbd_cdc_acm_rx_ready(port) or a later
// poll lets it in again.
void usbd_cdc_acm_set_rx_handler(int port, rtos_serial_rx_handler_t handler);
// The reader made room for refused bytes.
void usbd_cdc_acm_rx_ready(int port);
// Queues `len` bytes for the host, waiting while the queue is full. Returns the count queued:
// less when the host does not have the port open or stops reading for two seconds.
size_t usbd_cdc_acm_write(int port, const uint8_t *data, size_t len);
// True while the device is configured and the host holds DTR (a program has the port open).
bool usbd_cdc_acm_connected(int port);
// True when the function is part of the device's configuration.
bool usbd_cdc_acm_registered(int port);
// The host's line coding (rate, stop bits, parity, data bits), 7 bytes as sent.
void usbd_cdc_acm_line_coding(int port, uint8_t coding[7]);
// Empties the output queue (tests, and a host that went away).
void usbd_cdc_acm_reset(int port);
