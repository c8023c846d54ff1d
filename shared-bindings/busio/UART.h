#pragma once
// The serial port under the board UART (board.UART()): received bytes are queued from the
// receive interrupt, where the interrupt character is caught when the port honours it.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "rtos/rtos_devices.h"

struct busio_uart_obj_t {
    nb_obj_base_t base;
    rtos_device_t uart_device;
    rtos_msgq_t msgq;
    int32_t timeout;             // RTOS ticks; -1: no limit
    int32_t write_timeout;       // RTOS ticks; -1: no limit
    volatile bool rx_paused;     // the queue overflowed: bytes are dropped until a read takes one
    bool interrupt_char_enabled; // Ctrl-C received here interrupts the running program
};

extern const nb_obj_type_def_t<2> busio_uart_type;

// Sets `self` up on an RTOS UART with a receive queue of `queue_size` bytes, receive interrupts
// on, both time-outs unlimited. `interrupt_char` says whether the keyboard-interrupt character
// received here interrupts the program (a console or the board UART) or is data (a data port).
void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, rtos_device_t device,
                                                 size_t queue_size, bool interrupt_char);
// Takes up to `len` bytes, waiting up to the time-out for each; returns the count.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len);
// Sends every byte; returns `len`.
size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len);
uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self);
void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self);
// Time-outs in seconds; a negative value means no limit.
float common_hal_busio_uart_get_timeout(const busio_uart_obj_t *self);
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds);
float common_hal_busio_uart_get_write_timeout(const busio_uart_obj_t *self);
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds);
// Seconds as RTOS ticks: rounded to whole microseconds, then up to whole ticks; -1 when negative.
int32_t common_hal_busio_uart_seconds_to_ticks(float seconds);

// The board UART object (128-byte receive queue), made on first use and kept for the life of
// the board.
busio_uart_obj_t *common_hal_board_get_uart(void);
