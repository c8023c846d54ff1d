#pragma once
// The bus-device helpers: a device on a shared I2C or SPI bus that locks the bus, configures it
// for its chip and drives its chip-select. They call the bus object's methods by name, so any
// object with the bus methods will do.

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct quillon_bus_device_i2cdevice_obj_t {
    nb_obj_base_t base;
    nb_obj_t i2c;
    uint8_t device_address;
};

struct quillon_bus_device_spidevice_obj_t {
    nb_obj_base_t base;
    nb_obj_t spi;
    uint32_t baudrate;
    uint8_t polarity;
    uint8_t phase;
    uint32_t extra_clocks;
    digitalio_digitalinout_obj_t *chip_select; // null: none
    bool cs_active_value;
};

extern const nb_obj_type_def_t<2> quillon_bus_device_i2cdevice_type;
extern const nb_obj_type_def_t<2> quillon_bus_device_spidevice_type;

void common_hal_quillon_bus_device_i2cdevice_construct(quillon_bus_device_i2cdevice_obj_t *self,
                                                       nb_obj_t i2c, uint8_t device_address);
// Calls i2c.try_lock() until it succeeds, running background work; raises a pending exception
// at once.
void common_hal_quillon_bus_device_i2cdevice_lock(quillon_bus_device_i2cdevice_obj_t *self);
void common_hal_quillon_bus_device_i2cdevice_unlock(quillon_bus_device_i2cdevice_obj_t *self);
// Locks, probes and unlocks (also when probing raises); ValueError "No I2C device at address:
// 0x%x" when nothing answered.
void common_hal_quillon_bus_device_i2cdevice_probe_for_device(
    quillon_bus_device_i2cdevice_obj_t *self);

// `chip_select` (may be null) becomes a push-pull output at its inactive level.
void common_hal_quillon_bus_device_spidevice_construct(quillon_bus_device_spidevice_obj_t *self,
                                                       nb_obj_t spi,
                                                       digitalio_digitalinout_obj_t *cs,
                                                       bool cs_active_value, uint32_t baudrate,
                                                       uint8_t polarity, uint8_t phase,
                                                       uint32_t extra_clocks);
// Locks the bus (raising a pending exception), configures it and selects the chip; returns the
// bus. When configure raises, the bus is unlocked before the exception goes on.
nb_obj_t common_hal_quillon_bus_device_spidevice_enter(quillon_bus_device_spidevice_obj_t *self);
// Deselects the chip, sends the extra clocks and unlocks the bus, also when the clocks raise.
void common_hal_quillon_bus_device_spidevice_exit(quillon_bus_device_spidevice_obj_t *self);
