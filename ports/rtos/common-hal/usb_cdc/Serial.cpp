// The USB serial ports for Python: reads from the port's receive queues, writes through the
// serial functions' polled output.

#include "ports/rtos/common-hal/usb_cdc/Serial.h"

#include "ports/rtos/usb.h"
#include "py/objexcept.h"
#include "rtos/usb/usb_cdc_acm.h"
#include "shared-bindings/usb_cdc/usb_cdc.h"

// Their Python type is given by the module when it hands them out, so that starting USB needs
// nothing of the interpreter.
usb_cdc_serial_obj_t usb_cdc_console_obj = {{nullptr}, 0, nullptr, -1, -1};
usb_cdc_serial_obj_t usb_cdc_data_obj = {{nullptr}, 1, nullptr, -1, -1};
static bool console_started, data_started;

// Waits for one byte in slices, so that a keyboard interrupt or other pending work is seen.
static constexpr int64_t WAIT_SLICE = RTOS_TICKS_PER_SEC / 100;

bool usb_cdc_serial_start(bool console, bool data, size_t data_capacity) {
    console_started = console;
    usb_cdc_console_obj.msgq = port_serial_queue(0);
    data_started = data && port_serial_open_data(data_capacity);
    usb_cdc_data_obj.msgq = port_serial_queue(1);
    return data_started == data;
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void) {
    return console_started ? &usb_cdc_console_obj : nullptr; // as USB started, until a reset
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_data(void) {
    return data_started ? &usb_cdc_data_obj : nullptr;
}

void common_hal_usb_cdc_enable(bool console, bool data) {
    usb_cdc_set_enabled(console, data);
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len) {
    if (self->msgq == nullptr) {
        return 0;
    }
    size_t got = 0;
    while (got < len) {
        int64_t left = self->timeout;
        bool have = false;
        for (;;) {
            int64_t slice = left < 0 || left > WAIT_SLICE ? WAIT_SLICE : left;
            if (rtos_msgq_get(self->msgq, &data[got], slice)) {
                have = true;
                break;
            }
            nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
            if (left >= 0) {
                left -= slice;
                if (left <= 0) {
                    break;
                }
            }
        }
        if (!have) {
            break;
        }
        got++;
    }
    if (got > 0) {
        usbd_cdc_acm_rx_ready(self->port); // refused bytes may come in now
    }
    return got;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data,
                                       size_t len) {
    rtos_serial_write(self->port, data, len);
    return len;
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    return self->msgq != nullptr ? uint32_t(rtos_msgq_num_used(self->msgq)) : 0;
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    return rtos_serial_connected(self->port);
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    if (self->msgq != nullptr) {
        rtos_msgq_purge(self->msgq);
    }
}

int64_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) {
    return self->timeout;
}

void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, int64_t ticks) {
    self->timeout = ticks;
}

int64_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return self->write_timeout;
}

void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, int64_t ticks) {
    self->write_timeout = ticks;
}
