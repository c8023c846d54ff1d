// The serial port over the RTOS UART driver: the receive interrupt moves bytes from the FIFO into
// a queue (or, for the interrupt character on a port that honours it, interrupts the program);
// reads take them from the queue, writes use the polled output.

#include "shared-bindings/busio/UART.h"

#include "py/state.h"
#include "supervisor/serial_port.h"

static constexpr size_t BOARD_UART_QUEUE = 128;
static busio_uart_obj_t board_uart;

// Interrupt context: touches only the queue, the pause flag and the scheduler.
static void uart_rx_irq(rtos_device_t dev, void *user_data) {
    busio_uart_obj_t *self = static_cast<busio_uart_obj_t *>(user_data);
    if (!rtos_uart_irq_update(dev)) {
        return;
    }
    while (rtos_uart_irq_rx_ready(dev)) {
        uint8_t byte;
        if (rtos_uart_fifo_read(dev, &byte, 1) != 1) {
            break;
        }
        if (self->interrupt_char_enabled && int(byte) == port_serial_interrupt_char()) {
            rtos_msgq_purge(self->msgq);
            port_serial_interrupt();
            continue;
        }
        if (self->rx_paused) {
            continue;
        }
        if (!rtos_msgq_put(self->msgq, byte)) {
            self->rx_paused = true; // full: drop until the program has read
        }
    }
}

void common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, rtos_device_t device,
                                                 size_t queue_size, bool interrupt_char) {
    self->uart_device = device;
    self->msgq = rtos_msgq_create(queue_size);
    self->timeout = -1;
    self->write_timeout = -1;
    self->rx_paused = false;
    self->interrupt_char_enabled = interrupt_char;
    int err = rtos_uart_irq_callback_set(device, uart_rx_irq, self);
    if (err != 0) {
        printk("Failed to set UART IRQ callback: %d\n", err);
        return;
    }
    rtos_uart_irq_rx_enable(device);
}

// Waits for one byte up to the time-out, in slices, so that a Ctrl-C (or any pending
// exception) ends the wait instead of leaving the program stuck in it.
static bool get_byte(busio_uart_obj_t *self, uint8_t *byte) {
    static constexpr rtos_timeout_t SLICE = RTOS_TICKS_PER_SEC / 100;
    int64_t until = self->timeout < 0 ? -1 : rtos_uptime_ticks() + self->timeout;
    for (;;) {
        rtos_timeout_t wait = SLICE;
        if (until >= 0) {
            int64_t left = until - rtos_uptime_ticks();
            wait = left < SLICE ? (left > 0 ? left : RTOS_NO_WAIT) : SLICE;
        }
        if (rtos_msgq_get(self->msgq, byte, wait)) {
            return true;
        }
        if (wait != SLICE || NB_STATE_THREAD(nb_pending_exception) != NB_OBJ_NULL) {
            return false;
        }
    }
}

size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t count = 0;
    while (count < len && get_byte(self, &data[count])) {
        count++;
    }
    if (count > 0) {
        self->rx_paused = false;
    }
    return count;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        rtos_uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return uint32_t(rtos_msgq_num_used(self->msgq));
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    rtos_msgq_purge(self->msgq);
    self->rx_paused = false;
}

int32_t common_hal_busio_uart_seconds_to_ticks(float seconds) {
    if (seconds < 0.0f) {
        return -1;
    }
    // Whole microseconds first, so 0.0003 s (0.000300000014 as a float) is 3 ticks, not 4.
    float us_f = seconds * 1000000.0f + 0.5f;
    if (us_f >= 2147483647.0f * 100.0f) {
        return 2147483647;
    }
    uint64_t us = uint64_t(us_f);
    uint64_t ticks = (us + 99) / 100;
    return ticks > 2147483647u ? 2147483647 : int32_t(ticks);
}

static float ticks_to_seconds(int32_t ticks) {
    return ticks < 0 ? -1.0f : float(ticks) / float(RTOS_TICKS_PER_SEC);
}

float common_hal_busio_uart_get_timeout(const busio_uart_obj_t *self) {
    return ticks_to_seconds(self->timeout);
}

void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, float seconds) {
    self->timeout = common_hal_busio_uart_seconds_to_ticks(seconds);
}

float common_hal_busio_uart_get_write_timeout(const busio_uart_obj_t *self) {
    return ticks_to_seconds(self->write_timeout);
}

void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, float seconds) {
    self->write_timeout = common_hal_busio_uart_seconds_to_ticks(seconds);
}

busio_uart_obj_t *common_hal_board_get_uart(void) {
    if (board_uart.uart_device == nullptr) {
        common_hal_busio_uart_construct_from_device(&board_uart, &rtos_device_uart0,
                                                    BOARD_UART_QUEUE, true);
    }
    return &board_uart;
}
