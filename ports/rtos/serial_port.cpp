// Serial glue: received console bytes go into a 1-byte message queue from the receive interrupt;
// the interrupt character is caught there so that running code can be stopped. A full queue
// refuses the byte, and the sender offers it again.

#include "supervisor/serial_port.h"

#include "rtos/rtos.h"
#include "supervisor/port.h"

static constexpr size_t CONSOLE_RX_QUEUE = 1024;
static constexpr int CONSOLE_PORT = 0;

static rtos_msgq_t rx_queue;
static volatile int interrupt_char = -1;
static port_serial_interrupt_fn interrupt_handler;

static bool console_rx(int port, uint8_t byte) {
    if (port != CONSOLE_PORT) {
        return true;
    }
    if (int(byte) == interrupt_char && interrupt_handler != nullptr) {
        rtos_msgq_purge(rx_queue);
        interrupt_handler();
    } else if (!rtos_msgq_put(rx_queue, byte)) {
        port_wake_main_task(); // full: let the reader drain it; the byte comes again
        return false;
    }
    port_wake_main_task();
    return true;
}

void port_serial_init(void) {
    if (rx_queue == nullptr) {
        rx_queue = rtos_msgq_create(CONSOLE_RX_QUEUE);
    }
    rtos_serial_set_rx_handler(CONSOLE_PORT, console_rx);
    rtos_host_set_input_end_handler(port_wake_main_task);
}

void port_serial_write(const uint8_t *data, size_t len) {
    rtos_serial_write(CONSOLE_PORT, data, len);
}

bool port_serial_connected(void) {
    return rtos_serial_connected(CONSOLE_PORT);
}

uint32_t port_serial_bytes_available(void) {
    return uint32_t(rtos_msgq_num_used(rx_queue));
}

uint8_t port_serial_read(void) {
    uint8_t byte = 0;
    rtos_msgq_get(rx_queue, &byte, RTOS_NO_WAIT);
    return byte;
}

bool port_serial_input_is_lines(void) {
    return rtos_host_unattended();
}

bool port_serial_input_ended(void) {
    // Input end first, queue second: every byte before the end is queued by the time it shows.
    return rtos_host_input_ended() && rtos_msgq_num_used(rx_queue) == 0;
}

void port_serial_waiting_for_input(void) {
    // An unattended run's program sees the end as end of file instead.
    if (!rtos_host_unattended() && port_serial_input_ended()) {
        rtos_host_stop();
    }
}

void port_serial_program_output(bool active) {
    rtos_host_program_output(active);
}

void port_serial_set_interrupt_char(int c) {
    interrupt_char = c;
}

void port_serial_set_interrupt_handler(port_serial_interrupt_fn handler) {
    interrupt_handler = handler;
}
