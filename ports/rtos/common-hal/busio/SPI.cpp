// SPI over the RTOS's asynchronous transceive: a transfer is started, then background work runs
// until the poll signal says it has ended. The buffers belong to Python, so the transfer is
// always waited for, even when an exception became pending meanwhile (bounded by the time the
// transfer needs).

#include "shared-bindings/busio/SPI.h"

#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

#include <cstring>

static busio_spi_obj_t board_spi;

void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, rtos_device_t device) {
    self->spi_device = device;
    self->mutex = rtos_mutex_create();
    self->has_lock = false;
    for (rtos_spi_config &c : self->config) {
        c.frequency = 100000;
        c.operation = rtos_spi_word_set(8);
    }
    self->active_config = 0;
    self->signal = rtos_poll_signal_create();
}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    if (self->has_lock || self->mutex == nullptr) {
        return false;
    }
    self->has_lock = rtos_mutex_lock(self->mutex, RTOS_NO_WAIT);
    return self->has_lock;
}

bool common_hal_busio_spi_has_lock(const busio_spi_obj_t *self) {
    return self->has_lock;
}

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    if (self->has_lock) {
        self->has_lock = false;
        rtos_mutex_unlock(self->mutex);
    }
}

static bool exception_pending(void) {
    return NB_STATE_THREAD(nb_pending_exception) != NB_OBJ_NULL;
}

bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t start = supervisor_ticks_ms64();
    while (!common_hal_busio_spi_try_lock(self)) {
        if (exception_pending() || supervisor_ticks_ms64() - start >= timeout_ms) {
            return false;
        }
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_ONLY);
    }
    return true;
}

void common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                    uint8_t phase, uint8_t bits) {
    uint16_t operation = rtos_spi_word_set(bits);
    if (polarity != 0) {
        operation |= RTOS_SPI_MODE_CPOL;
    }
    if (phase != 0) {
        operation |= RTOS_SPI_MODE_CPHA;
    }
    const rtos_spi_config &active = self->config[self->active_config];
    if (active.frequency == baudrate && active.operation == operation) {
        return;
    }
    // A different record makes the driver reconfigure the controller.
    uint8_t other = self->active_config ^ 1;
    self->config[other].frequency = baudrate;
    self->config[other].operation = operation;
    self->active_config = other;
}

uint32_t common_hal_busio_spi_get_frequency(const busio_spi_obj_t *self) {
    return self->config[self->active_config].frequency;
}

// Milliseconds the transfer of `len` bytes may take before it counts as lost: its wire time
// twice over, and a second of slack.
static uint64_t transfer_bound_ms(const busio_spi_obj_t *self, size_t len) {
    const rtos_spi_config &c = self->config[self->active_config];
    uint32_t bits = (c.operation >> 5) & 0x3F;
    uint64_t wire_ms = uint64_t(len) * bits * 1000 / (c.frequency != 0 ? c.frequency : 1);
    return 2 * wire_ms + 1000;
}

static bool transceive(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in, size_t len) {
    if (len == 0) {
        return true;
    }
    rtos_spi_buf tx = {const_cast<uint8_t *>(out), out != nullptr ? len : 0};
    rtos_spi_buf rx = {in, in != nullptr ? len : 0};
    rtos_poll_signal_reset(self->signal);
    if (rtos_spi_transceive_async(self->spi_device, &self->config[self->active_config],
                                  out != nullptr ? &tx : nullptr, in != nullptr ? &rx : nullptr,
                                  self->signal) != 0) {
        return false;
    }
    uint64_t start = supervisor_ticks_ms64();
    uint64_t bound = transfer_bound_ms(self, len);
    bool interrupted = false;
    for (;;) {
        bool signaled;
        int result;
        rtos_poll_signal_check(self->signal, &signaled, &result);
        if (signaled) {
            return result == 0 && !interrupted;
        }
        if (supervisor_ticks_ms64() - start > bound) {
            return false;
        }
        if (!interrupted && exception_pending()) {
            // Python stops here, but the controller still owns the buffers: wait it out.
            interrupted = true;
        }
        if (!interrupted) {
            nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_ONLY);
        }
    }
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    return transceive(self, data, nullptr, len);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len,
                               uint8_t write_value) {
    if (write_value == 0 || len == 0) {
        return transceive(self, nullptr, data, len);
    }
    // Without an interpreter heap (a display refresh between runs) the port heap serves.
    bool on_port_heap = !gc_alloc_possible();
    uint8_t *out = on_port_heap ? static_cast<uint8_t *>(port_malloc(len, true))
                                : static_cast<uint8_t *>(m_malloc(len));
    if (out == nullptr) {
        return false;
    }
    memset(out, write_value, len);
    bool ok = transceive(self, out, data, len);
    if (on_port_heap) {
        port_free(out);
    } else {
        m_free(out);
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in,
                                   size_t len) {
    return transceive(self, out, in, len);
}

busio_spi_obj_t *common_hal_board_get_spi(void) {
    if (board_spi.spi_device == nullptr) {
        common_hal_busio_spi_construct_from_device(&board_spi, &rtos_device_spi0);
    }
    return &board_spi;
}

void common_hal_busio_spi_reset_board_bus(void) {
    if (board_spi.spi_device != nullptr) {
        common_hal_busio_spi_unlock(&board_spi);
    }
}
