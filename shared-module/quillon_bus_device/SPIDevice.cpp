// SPIDevice: a chip on a shared SPI bus with its own settings and chip-select. The bus lock is
// never left held by an error on the way in or out.

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/quillon_bus_device/quillon_bus_device.h"

void common_hal_quillon_bus_device_spidevice_construct(quillon_bus_device_spidevice_obj_t *self,
                                                       nb_obj_t spi,
                                                       digitalio_digitalinout_obj_t *cs,
                                                       bool cs_active_value, uint32_t baudrate,
                                                       uint8_t polarity, uint8_t phase,
                                                       uint32_t extra_clocks) {
    self->spi = spi;
    self->baudrate = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->extra_clocks = extra_clocks;
    self->chip_select = cs;
    self->cs_active_value = cs_active_value;
    if (cs != nullptr) {
        // Deselected from the start, whichever level selects this chip.
        raise_digitalinout_result(common_hal_digitalio_digitalinout_switch_to_output(
            cs, !cs_active_value, DRIVE_MODE_PUSH_PULL));
    }
}

static nb_obj_t call_method(nb_obj_t obj, qstr name) {
    nb_obj_t dest[2];
    nb_load_method(obj, name, dest);
    return nb_call_method_n_kw(0, 0, dest);
}

static void select(quillon_bus_device_spidevice_obj_t *self, bool active) {
    if (self->chip_select != nullptr) {
        common_hal_digitalio_digitalinout_set_value(
            self->chip_select, active ? self->cs_active_value : !self->cs_active_value);
    }
}

static void configure(quillon_bus_device_spidevice_obj_t *self) {
    nb_obj_t args[2 + 8];
    nb_load_method(self->spi, NB_QSTR_configure, args);
    args[2] = nb_obj_new_qstr(NB_QSTR_baudrate);
    args[3] = nb_obj_new_int_from_uint(self->baudrate);
    args[4] = nb_obj_new_qstr(NB_QSTR_polarity);
    args[5] = nb_obj_new_small_int(self->polarity);
    args[6] = nb_obj_new_qstr(NB_QSTR_phase);
    args[7] = nb_obj_new_small_int(self->phase);
    args[8] = nb_obj_new_qstr(NB_QSTR_bits);
    args[9] = nb_obj_new_small_int(8);
    nb_call_method_n_kw(0, 4, args);
}

nb_obj_t common_hal_quillon_bus_device_spidevice_enter(quillon_bus_device_spidevice_obj_t *self) {
    while (!nb_obj_is_true(call_method(self->spi, NB_QSTR_try_lock))) {
        nb_handle_pending(NB_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        configure(self);
        nlr_pop();
    } else {
        call_method(self->spi, NB_QSTR_unlock);
        nlr_jump(nlr.ret_val);
    }
    select(self, true);
    return self->spi;
}

void common_hal_quillon_bus_device_spidevice_exit(quillon_bus_device_spidevice_obj_t *self) {
    select(self, false);
    if (self->extra_clocks != 0) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            static const uint8_t ones = 0xFF;
            nb_obj_t byte = nb_obj_new_bytes(&ones, 1);
            for (uint32_t n = (self->extra_clocks + 7) / 8; n > 0; n--) {
                nb_obj_t args[3];
                nb_load_method(self->spi, NB_QSTR_write, args);
                args[2] = byte;
                nb_call_method_n_kw(1, 0, args);
            }
            nlr_pop();
        } else {
            call_method(self->spi, NB_QSTR_unlock);
            nlr_jump(nlr.ret_val);
        }
    }
    call_method(self->spi, NB_QSTR_unlock);
}
