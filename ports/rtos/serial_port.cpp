// Serial glue: received bytes of the serial ports (the console, and the data port when the boot
// file switched it on) go into 1-byte message queues from the receive interrupt. The interrupt
// character is caught only on ports that take it (the console), so that running code can be
// stopped while binary data on the data port passes untouched. A full queue refuses the byte,
// and the sender offers it again.

#include "supervisor/serial_port.h"

#include "ports/rtos/usb.h"
#include "rtos/rtos.h"
#include "supervisor/port.h"
#include "supervisor/board_hooks.h"

static constexpr size_t CONSOLE_RX_QUEUE = 1024;
static constexpr int CONSOLE_PORT = 0, DATA_PORT = 1;

struct serial_rx {
    rtos_msgq_t queue;
    bool takes_interrupt; // the keyboard-interrupt character stops running code
};

static serial_rx ports[2];
static rtos_msgq_t &rx_queue = ports[CONSOLE_PORT].queue;
static volatile int interrupt_char = -1;
static port_serial_interrupt_fn interrupt_handler;

static bool serial_rx_byte(int port, uint8_t byte) {
    if (port != CONSOLE_PORT && port != DATA_PORT) {
        return true;
    }
    serial_rx &rx = ports[port];
    if (rx.queue == nullptr) {
        return true; // nobody listens on this port
    }
    if (rx.takes_interrupt && int(byte) == interrupt_char && interrupt_handler != nullptr) {
        rtos_msgq_purge(rx.queue);
        interrupt_handler();
    } else if (!rtos_msgq_put(rx.queue, byte)) {
        port_wake_main_task(); // full: let the reader drain it; the byte comes again
        return false;
    }
    port_wake_main_task();
    return true;
}

rtos_msgq_t port_serial_queue(int port) {
    return port == CONSOLE_PORT || port == DATA_PORT ? ports[port].queue : nullptr;
}

bool port_serial_open_data(size_t capacity) {
    if (ports[DATA_PORT].queue == nullptr) {
        ports[DATA_PORT].queue = rtos_msgq_create(capacity);
    }
    ports[DATA_PORT].takes_interrupt = false;
    rtos_serial_set_rx_handler(DATA_PORT, serial_rx_byte);
    return ports[DATA_PORT].queue != nullptr;
}

void port_serial_init(void) {
    if (rx_queue == nullptr) {
        rx_queue = rtos_msgq_create(CONSOLE_RX_QUEUE);
    }
    ports[CONSOLE_PORT].takes_interrupt = true;
    rtos_serial_set_rx_handler(CONSOLE_PORT, serial_rx_byte);
    rtos_host_set_input_end_handler(port_wake_main_task);
}

void port_serial_write(const uint8_t *data, size_t len) {
    if (!usb_cdc_console_is_enabled()) {
        return; // switched off by usb_cdc.disable(): console output stops at once
    }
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

int port_serial_interrupt_char(void) {
    return interrupt_char;
}

void port_serial_interrupt(void) {
    if (interrupt_handler != nullptr) {
        interrupt_handler();
    }
}
