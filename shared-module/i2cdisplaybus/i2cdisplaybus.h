#pragma once
// I2CDisplayBus: a display bus over I2C whose controller tells commands from data by a control
// byte (0x80 before each command byte, 0x40 before a run of data). The object lives in the
// display-bus slot (shared-module/displayio/displays.h).

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/displayio/display_bus.h"

struct i2cdisplaybus_i2cdisplaybus_obj_t {
    nb_obj_base_t base;
    busio_i2c_obj_t *bus;               // the program's I2C object, or inline_bus after a reset
    busio_i2c_obj_t inline_bus;         // a copy that outlives the program's heap
    digitalio_digitalinout_obj_t reset; // its type word is the None type without a reset pin
    uint16_t address;
};

extern const nb_obj_type_def_t<3> i2cdisplaybus_i2cdisplaybus_type;
extern const displayio_display_bus_ops_t i2cdisplaybus_bus_ops;

// Sets up self (the claimed slot): reset output (pulsed), then a probe of address under the bus
// lock. False when nothing answers (the reset output is released again).
bool common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self,
                                                      busio_i2c_obj_t *i2c, uint16_t address,
                                                      const mcu_pin_obj_t *reset);
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self);
// Pulses the reset pin (low 4 us, then high); false without one.
bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(nb_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(nb_obj_t self);
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(nb_obj_t self);
// Data: one write of 0x40 and the bytes; commands: one write of (0x80, byte) pairs. The
// chip-select behaviour does not apply.
void common_hal_i2cdisplaybus_i2cdisplaybus_send(nb_obj_t self, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select,
                                                 const uint8_t *data, uint32_t length);
void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(nb_obj_t self);
void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(nb_obj_t self);
// After a run: the I2C object moves into inline_bus when it lives on the program's heap.
void i2cdisplaybus_i2cdisplaybus_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self);
