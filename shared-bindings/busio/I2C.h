#pragma once
// busio.I2C: the board's I2C controller (board.I2C()), locked by one user at a time.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "rtos/rtos_devices.h"

struct busio_i2c_obj_t {
    nb_obj_base_t base;
    rtos_device_t i2c_device;
    rtos_mutex_t mutex;
    bool has_lock;
};

extern const nb_obj_type_def_t<2> busio_i2c_type;

// Sets `self` up on an RTOS I2C device (the bus mutex comes from the RTOS's objects).
void common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, rtos_device_t device);
// Takes the bus without waiting; false when anyone, this caller included, holds it.
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(const busio_i2c_obj_t *self);
// Releases the bus when this object holds it; nothing otherwise.
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);
// True when a device acknowledges `address` (a zero-length write).
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
// Transfers; each returns 0 or the positive errno for OSError (16 busy, 95 not supported, 5
// anything else).
int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data,
                               size_t len);
int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data, size_t len);
int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address,
                                    const uint8_t *out_data, size_t out_len, uint8_t *in_data,
                                    size_t in_len);

// The board's I2C bus object, made on first use and kept for the life of the board.
busio_i2c_obj_t *common_hal_board_get_i2c(void);
// End of a run: releases the board bus if the program left it locked.
void common_hal_busio_i2c_reset_board_bus(void);
