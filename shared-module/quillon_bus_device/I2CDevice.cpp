// I2CDevice: a device address on a shared I2C bus.

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "shared-bindings/quillon_bus_device/quillon_bus_device.h"

void common_hal_quillon_bus_device_i2cdevice_construct(quillon_bus_device_i2cdevice_obj_t *self,
                                                       nb_obj_t i2c, uint8_t device_address) {
    self->i2c = i2c;
    self->device_address = device_address;
}

static nb_obj_t call_method(nb_obj_t obj, qstr name) {
    nb_obj_t dest[2];
    nb_load_method(obj, name, dest);
    return nb_call_method_n_kw(0, 0, dest);
}

void common_hal_quillon_bus_device_i2cdevice_lock(quillon_bus_device_i2cdevice_obj_t *self) {
    while (!nb_obj_is_true(call_method(self->i2c, NB_QSTR_try_lock))) {
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

void common_hal_quillon_bus_device_i2cdevice_unlock(quillon_bus_device_i2cdevice_obj_t *self) {
    call_method(self->i2c, NB_QSTR_unlock);
}

void common_hal_quillon_bus_device_i2cdevice_probe_for_device(
    quillon_bus_device_i2cdevice_obj_t *self) {
    common_hal_quillon_bus_device_i2cdevice_lock(self);
    nb_obj_t dest[3];
    bool found = false;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nb_load_method(self->i2c, NB_QSTR_probe, dest);
        dest[2] = nb_obj_new_small_int(self->device_address);
        found = nb_obj_is_true(nb_call_method_n_kw(1, 0, dest));
        nlr_pop();
    } else {
        common_hal_quillon_bus_device_i2cdevice_unlock(self);
        nlr_jump(nlr.ret_val);
    }
    common_hal_quillon_bus_device_i2cdevice_unlock(self);
    if (!found) {
        nb_raise_ValueError_varg(NB_ERROR_TEXT("No I2C device at address: 0x%x"),
                                 unsigned(self->device_address));
    }
}
