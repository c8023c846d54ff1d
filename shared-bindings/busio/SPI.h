#pragma once
// busio.SPI: the board's SPI controller (board.SPI()), locked by one user at a time. Transfers
// are asynchronous underneath; background work runs while they last.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "rtos/rtos_devices.h"

struct busio_spi_obj_t {
    nb_obj_base_t base;
    rtos_device_t spi_device;
    rtos_mutex_t mutex;
    bool has_lock;
    rtos_spi_config config[2]; // a changed setting goes to the other record, which becomes active
    uint8_t active_config;
    rtos_poll_signal_t signal;
};

extern const nb_obj_type_def_t<2> busio_spi_type;

// Sets `self` up on an RTOS SPI device: 100,000 Hz, 8-bit words, mode 0.
void common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, rtos_device_t device);
// As the I2C locks: try_lock fails while anyone holds the bus; unlock releases only a held lock.
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(const busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);
// Retries try_lock, running background work, until it succeeds (true), `timeout_ms` passes or
// an exception is pending (false).
bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms);
// Values already checked: polarity and phase 0 or 1, bits 8 or 9.
void common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                    uint8_t phase, uint8_t bits);
uint32_t common_hal_busio_spi_get_frequency(const busio_spi_obj_t *self);
// Transfers; false on failure, also when an exception became pending (the transfer has then
// ended or been waited for before returning). May run background work; never raises.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
// Sends `write_value` for every byte read (0: nothing is sent). May raise MemoryError.
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len,
                               uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in,
                                   size_t len);

// The board's SPI bus object, made on first use and kept for the life of the board.
busio_spi_obj_t *common_hal_board_get_spi(void);
// End of a run: releases the board bus if the program left it locked.
void common_hal_busio_spi_reset_board_bus(void);
