#pragma once
// The port's serial glue under the console: the USB console function's receive queue (filled in
// interrupt context) and its output.

#include <cstddef>
#include <cstdint>

void port_serial_init(void);
void port_serial_write(const uint8_t *data, size_t len);
bool port_serial_connected(void);
uint32_t port_serial_bytes_available(void);
// Takes one received byte; 0 when none is waiting.
uint8_t port_serial_read(void);
// The main thread is about to sleep until console input arrives.
void port_serial_waiting_for_input(void);
// True when console input is a stream of lines that can end (the host board's unattended run).
bool port_serial_input_is_lines(void);
// True once console input has ended and every byte of it has been read.
bool port_serial_input_ended(void);
// Program-output bracketing for the host board's `run` mode.
void port_serial_program_output(bool active);

// Character that interrupts running code (Ctrl-C); -1 disables. Set by the console layer.
void port_serial_set_interrupt_char(int c);
// Called in interrupt context when the interrupt character arrives.
typedef void (*port_serial_interrupt_fn)(void);
void port_serial_set_interrupt_handler(port_serial_interrupt_fn handler);
// For other serial ports that honour the interrupt character (the board UART): the character
// now in force (-1: none), and the console's interrupt action. Interrupt context.
int port_serial_interrupt_char(void);
void port_serial_interrupt(void);
