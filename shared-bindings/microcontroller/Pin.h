#pragma once
// Pin objects: one read-only object per general-purpose pin, and the checks other modules use to
// accept them.

#include <cstdint>

#include "py/obj.h"
#include "py/objmodule.h"
#include "rtos/rtos_devices.h"

struct mcu_pin_obj_t {
    nb_obj_base_t base;
    rtos_device_t port; // the GPIO port the pin belongs to
    uint8_t number;     // the pin's index on that port
};

extern const nb_obj_type_def_t<1> mcu_pin_type;

// The microcontroller.pin module (P_00 .. P_29) and its table.
extern const nb_obj_module_t mcu_pin_module;
extern const nb_obj_dict_t mcu_pin_globals;

// `obj` as a pin; raises the standard TypeError naming `arg_name` otherwise.
const mcu_pin_obj_t *validate_obj_is_pin(nb_obj_t obj, qstr arg_name);
// As validate_obj_is_pin, and the pin must be free: ValueError "%q in use" with its name.
const mcu_pin_obj_t *validate_obj_is_free_pin(nb_obj_t obj, qstr arg_name);
// None gives null; anything else as validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(nb_obj_t obj, qstr arg_name);

// The pin's name in microcontroller.pin ("P_04").
qstr common_hal_mcu_pin_name(const mcu_pin_obj_t *pin);

// Pin ownership: on this port every pin is always free and these do nothing.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
