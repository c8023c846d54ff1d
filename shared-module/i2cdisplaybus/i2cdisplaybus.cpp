// I2CDisplayBus: transactions and control-byte framing over I2C for display controllers.

#include "shared-module/i2cdisplaybus/i2cdisplaybus.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/port.h"

// Drives a display controller over I2C for callers that reach it through the ops table at the end.
// Construction pulses an optional reset pin, probes the address and only then stores the bus, so a
// null bus marks an object that isn't usable. Sending relies on the lock taken by
// begin_transaction and given back by end_transaction. When a run ends, the I2C object is copied
// into the display bus itself, so the display can keep working once the program's heap is gone.
static i2cdisplaybus_i2cdisplaybus_obj_t *native(nb_obj_t self) {
    return nb_obj_to_ptr<i2cdisplaybus_i2cdisplaybus_obj_t>(self);
}

// The type word doubles as the flag for a present pin: null and the None type both count as
// absent.
static bool has_reset(const i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    return self->reset.base.type != nullptr && self->reset.base.type != &nb_type_NoneType;
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_construct(i2cdisplaybus_i2cdisplaybus_obj_t *self,
                                                      busio_i2c_obj_t *i2c, uint16_t address,
                                                      const mcu_pin_obj_t *reset) {
    // Both fields get their absent values first, because the failure path calls deinit, which
    // reads them.
    self->reset.base.type = &nb_type_NoneType;
    self->bus = nullptr;
    if (reset != nullptr) {
        self->reset.base.type = &digitalio_digitalinout_type;
        if (common_hal_digitalio_digitalinout_construct(&self->reset, reset) == DIGITALINOUT_OK) {
            common_hal_digitalio_digitalinout_switch_to_output(&self->reset, true,
                                                               DRIVE_MODE_PUSH_PULL);
            common_hal_never_reset_pin(reset);
            (void)common_hal_i2cdisplaybus_i2cdisplaybus_reset(NB_OBJ_FROM_PTR(self));
        } else {
            // A pin that can't be claimed doesn't fail construction; the bus carries on without a
            // reset line, and the probe alone decides.
            self->reset.base.type = &nb_type_NoneType;
        }
    }
    // The probe is a transfer like any other: it takes the bus's lock first.
    bool found = false;
    if (common_hal_busio_i2c_try_lock(i2c)) {
        found = common_hal_busio_i2c_probe(i2c, uint8_t(address));
        common_hal_busio_i2c_unlock(i2c);
    }
    if (!found) {
        common_hal_i2cdisplaybus_i2cdisplaybus_deinit(self);
        return false;
    }
    self->bus = i2c;
    self->address = address;
    return true;
}

// The I2C object itself is not deinitialised; only a lock on the inline copy is dropped. A
// repeated call finds a null bus and no pin, and does nothing.
void common_hal_i2cdisplaybus_i2cdisplaybus_deinit(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    if (self->bus == &self->inline_bus) {
        common_hal_busio_i2c_unlock(self->bus);
    }
    self->bus = nullptr;
    if (has_reset(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->reset);
        self->reset.base.type = &nb_type_NoneType;
    }
}

bool common_hal_i2cdisplaybus_i2cdisplaybus_reset(nb_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = native(self_in);
    if (!has_reset(self)) {
        return false;
    }
    common_hal_digitalio_digitalinout_set_value(&self->reset, false);
    common_hal_mcu_delay_us(4);
    common_hal_digitalio_digitalinout_set_value(&self->reset, true);
    return true;
}

// Takes the lock and drops it at once, so true is only a snapshot: begin_transaction can still
// fail afterwards.
bool common_hal_i2cdisplaybus_i2cdisplaybus_bus_free(nb_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = native(self_in);
    if (self->bus == nullptr || !common_hal_busio_i2c_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_i2c_unlock(self->bus);
    return true;
}

// True leaves the lock held until end_transaction. After false, end_transaction must not be
// called, since it unlocks without checking who holds the lock.
bool common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction(nb_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = native(self_in);
    return self->bus != nullptr && common_hal_busio_i2c_try_lock(self->bus);
}

void common_hal_i2cdisplaybus_i2cdisplaybus_send(nb_obj_t self_in, display_byte_type_t byte_type,
                                                 display_chip_select_behavior_t chip_select,
                                                 const uint8_t *data, uint32_t length) {
    (void)chip_select;
    i2cdisplaybus_i2cdisplaybus_obj_t *self = native(self_in);
    // The lock is not taken here, so the caller must already be inside a transaction.
    if (self->bus == nullptr || length == 0) {
        return;
    }
    // One write each, built in a stack buffer; longer sends go out in pieces (each a write of
    // its own, which the controller takes as a continuation).
    uint8_t out[129];
    // The buffer fits one control byte plus 128 data bytes: 300 bytes go out as writes of 129, 129
    // and 45. A failed write drops the rest, and the caller isn't told.
    if (byte_type == DISPLAY_DATA) {
        for (uint32_t i = 0; i < length; i += 128) {
            uint32_t n = length - i < 128 ? length - i : 128;
            out[0] = 0x40;
            memcpy(out + 1, data + i, n);
            if (common_hal_busio_i2c_write(self->bus, self->address, out, n + 1) != 0) {
                return;
            }
        }
        return;
    }
    // Each command byte takes two buffer bytes, so 64 fit in one write: 100 commands become writes
    // of 128 and 72 bytes.
    for (uint32_t i = 0; i < length; i += 64) {
        uint32_t n = length - i < 64 ? length - i : 64;
        for (uint32_t k = 0; k < n; k++) {
            out[2 * k] = 0x80;
            out[2 * k + 1] = data[i + k];
        }
        if (common_hal_busio_i2c_write(self->bus, self->address, out, 2 * n) != 0) {
            return;
        }
    }
}

void common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction(nb_obj_t self_in) {
    i2cdisplaybus_i2cdisplaybus_obj_t *self = native(self_in);
    if (self->bus != nullptr) {
        common_hal_busio_i2c_unlock(self->bus);
    }
}

void common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs(nb_obj_t self_in) {
    gc_collect_ptr(native(self_in)->bus);
}

void i2cdisplaybus_i2cdisplaybus_reset(i2cdisplaybus_i2cdisplaybus_obj_t *self) {
    // Nothing needs to move if there is no bus, it was already moved, or it lives outside the
    // heap.
    if (self->bus == nullptr || self->bus == &self->inline_bus || !gc_ptr_on_heap(self->bus)) {
        return;
    }
    // This must run while the heap is still intact. The copy is bytewise, so it includes whatever
    // lock state the object holds.
    memcpy(&self->inline_bus, self->bus, sizeof self->inline_bus);
    self->bus = &self->inline_bus;
}

// Entries are matched by position, so their order must follow the struct's members.
const displayio_display_bus_ops_t i2cdisplaybus_bus_ops = {
    common_hal_i2cdisplaybus_i2cdisplaybus_reset,
    common_hal_i2cdisplaybus_i2cdisplaybus_bus_free,
    common_hal_i2cdisplaybus_i2cdisplaybus_begin_transaction,
    common_hal_i2cdisplaybus_i2cdisplaybus_send,
    common_hal_i2cdisplaybus_i2cdisplaybus_end_transaction,
    nullptr,
    common_hal_i2cdisplaybus_i2cdisplaybus_collect_ptrs,
};
