// The pin checks of the modules that take pins.

#include "shared-bindings/microcontroller/Pin.h"

#include "py/objexcept.h"
#include "py/runtime.h"

const mcu_pin_obj_t *validate_obj_is_pin(nb_obj_t obj, qstr arg_name) {
    nb_arg_validate_type(obj, &mcu_pin_type, arg_name);
    return nb_obj_to_ptr<const mcu_pin_obj_t>(obj);
}

const mcu_pin_obj_t *validate_obj_is_free_pin(nb_obj_t obj, qstr arg_name) {
    const mcu_pin_obj_t *pin = validate_obj_is_pin(obj, arg_name);
    if (!common_hal_mcu_pin_is_free(pin)) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("%q in use"),
                                 unsigned(common_hal_mcu_pin_name(pin)));
    }
    return pin;
}

const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(nb_obj_t obj, qstr arg_name) {
    return obj == nb_const_none ? nullptr : validate_obj_is_free_pin(obj, arg_name);
}
