// FourWire: transactions and byte streams over SPI for command/data display controllers.

#include "shared-module/fourwire/fourwire.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/microcontroller.h"
#include "supervisor/port.h"
#include "supervisor/tick.h"

// Carries a display controller's commands and data over SPI. A transaction has a fixed order:
// begin locks and configures the bus and pulls chip select low, sends follow, and end raises chip
// select and unlocks. A send marks its bytes as command or data on the command pin or, without
// one, by a ninth bit packed in front of each byte. Between runs the SPI object can be copied into
// the display bus itself, and the table at the bottom gathers the functions for callers.
static fourwire_fourwire_obj_t *native(nb_obj_t self) {
    return nb_obj_to_ptr<fourwire_fourwire_obj_t>(self);
}

// None becomes null, so an absent pin can be tested before any DigitalInOut call.
static digitalio_digitalinout_obj_t *pin_of(nb_obj_t out) {
    return out == nb_const_none ? nullptr : nb_obj_to_ptr<digitalio_digitalinout_obj_t>(out);
}

static void drive(nb_obj_t out, bool value) {
    if (digitalio_digitalinout_obj_t *p = pin_of(out)) {
        common_hal_digitalio_digitalinout_set_value(p, value);
    }
}

// Every field is stored before a pin is touched, because the reset pulse in the loop reads
// self->reset.
void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi,
                                            nb_obj_t command, bool own_command,
                                            nb_obj_t chip_select, bool own_chip_select,
                                            nb_obj_t reset, bool own_reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase) {
    self->bus = spi;
    self->frequency = baudrate;
    self->polarity = polarity;
    self->phase = phase;
    self->command = command;
    self->chip_select = chip_select;
    self->reset = reset;
    self->own_command = own_command;
    self->own_chip_select = own_chip_select;
    self->own_reset = own_reset;
    // The controller is reset before chip select and data/command are driven.
    const nb_obj_t outputs[3] = {reset, chip_select, command};
    // Outputs start high, which leaves reset released and chip select inactive.
    for (nb_obj_t out : outputs) {
        if (digitalio_digitalinout_obj_t *p = pin_of(out)) {
            common_hal_digitalio_digitalinout_switch_to_output(p, true, DRIVE_MODE_PUSH_PULL);
            common_hal_never_reset_pin(p->pin);
        }
        // With no reset pin this also matches other absent pins; the call then returns false and
        // touches nothing.
        if (out == reset) {
            (void)common_hal_fourwire_fourwire_reset(NB_OBJ_FROM_PTR(self));
        }
    }
}

// Only pins made for this bus are shut down and freed; a caller's pin is merely forgotten.
// Clearing both fields makes a second call harmless.
static void free_output(nb_obj_t *out, bool *own) {
    if (*own && *out != nb_const_none) {
        digitalio_digitalinout_obj_t *p = pin_of(*out);
        common_hal_digitalio_digitalinout_deinit(p);
        port_free(p);
    }
    *out = nb_const_none;
    *own = false;
}

void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self) {
    if (self->bus == &self->inline_bus) {
        common_hal_busio_spi_unlock(self->bus); // the copy's lock is its own
    }
    // With a null bus, begin and bus_free report false and send returns at once.
    self->bus = nullptr;
    free_output(&self->command, &self->own_command);
    free_output(&self->chip_select, &self->own_chip_select);
    free_output(&self->reset, &self->own_reset);
}

bool common_hal_fourwire_fourwire_reset(nb_obj_t self_in) {
    fourwire_fourwire_obj_t *self = native(self_in);
    if (pin_of(self->reset) == nullptr) {
        return false;
    }
    drive(self->reset, false);
    common_hal_mcu_delay_us(1000);
    drive(self->reset, true);
    common_hal_mcu_delay_us(1000);
    return true;
}

// Probes by taking the lock and giving it straight back, so true is only a snapshot:
// begin_transaction can still fail.
bool common_hal_fourwire_fourwire_bus_free(nb_obj_t self_in) {
    fourwire_fourwire_obj_t *self = native(self_in);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_spi_unlock(self->bus);
    return true;
}

// On false the lock was not taken, so end_transaction must not follow: it would unlock a bus held
// by someone else.
bool common_hal_fourwire_fourwire_begin_transaction(nb_obj_t self_in) {
    fourwire_fourwire_obj_t *self = native(self_in);
    if (self->bus == nullptr || !common_hal_busio_spi_try_lock(self->bus)) {
        return false;
    }
    common_hal_busio_spi_configure(self->bus, self->frequency, self->polarity, self->phase, 8);
    drive(self->chip_select, false);
    return true;
}

// Example: the data byte 0xA5 becomes the nine bits 1 1010 0101. The first eight go out as 0xD2,
// and the last 1 is padded to 0x80.
size_t fourwire_pack_9bit(display_byte_type_t byte_type, const uint8_t *data, size_t length,
                          uint8_t *out) {
    uint32_t dc = byte_type == DISPLAY_DATA ? 1u : 0u;
    uint32_t acc = 0; // bits not yet written, at the bottom
    uint32_t bits = 0;
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        acc = (acc << 9) | (dc << 8) | data[i];
        bits += 9;
        while (bits >= 8) {
            bits -= 8;
            out[n++] = uint8_t(acc >> bits);
        }
        // At most seven bits are left over, so the accumulator needs no more than 16 bits when the
        // next nine come in.
        acc &= (1u << bits) - 1;
    }
    if (bits > 0) {
        out[n++] = uint8_t(acc << (8 - bits));
    }
    return n;
}

static void pulse_chip_select(fourwire_fourwire_obj_t *self) {
    if (pin_of(self->chip_select) != nullptr) {
        drive(self->chip_select, true);
        common_hal_mcu_delay_us(1);
        drive(self->chip_select, false);
    }
}

void common_hal_fourwire_fourwire_send(nb_obj_t self_in, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select,
                                       const uint8_t *data, uint32_t length) {
    fourwire_fourwire_obj_t *self = native(self_in);
    if (length == 0 || self->bus == nullptr) {
        return;
    }
    if (pin_of(self->command) != nullptr) {
        drive(self->command, byte_type == DISPLAY_DATA);
        if (chip_select == CHIP_SELECT_TOGGLE_EVERY_BYTE) {
            for (uint32_t i = 0; i < length; i++) {
                if (!common_hal_busio_spi_write(self->bus, data + i, 1)) {
                    return;
                }
                pulse_chip_select(self);
            }
        } else {
            (void)common_hal_busio_spi_write(self->bus, data, length);
        }
        return;
    }
    // 3-wire: eight input bytes become nine on the wire. In pieces of 64 so the stack stays small.
    uint8_t packed[72];
    bool partial = false;
    // 64 bytes pack into exactly 72, so full pieces join without padding and only the final one
    // can leave a partial word: 70 bytes go out as 72 plus 7, the last byte ending in two padding
    // bits.
    for (uint32_t i = 0; i < length; i += 64) {
        uint32_t n = length - i < 64 ? length - i : 64;
        size_t out = fourwire_pack_9bit(byte_type, data + i, n, packed);
        partial = n % 8 != 0;
        if (!common_hal_busio_spi_write(self->bus, packed, out)) {
            return;
        }
    }
    // A padded last byte leaves a partial 9-bit word in the controller: a chip-select pulse
    // makes it discard it.
    if (partial) {
        pulse_chip_select(self);
    }
}

void common_hal_fourwire_fourwire_end_transaction(nb_obj_t self_in) {
    fourwire_fourwire_obj_t *self = native(self_in);
    // Deselect the controller before unlocking, or another user's traffic on the bus could reach
    // it.
    drive(self->chip_select, true);
    if (self->bus != nullptr) {
        common_hal_busio_spi_unlock(self->bus);
    }
}

void common_hal_fourwire_fourwire_collect_ptrs(nb_obj_t self_in) {
    fourwire_fourwire_obj_t *self = native(self_in);
    gc_collect_ptr(self->bus);
}

void fourwire_fourwire_reset(fourwire_fourwire_obj_t *self) {
    if (self->bus == nullptr || self->bus == &self->inline_bus || !gc_ptr_on_heap(self->bus)) {
        return; // the board's bus object is static; a copy is already inline
    }
    // The program's heap does not outlive the run, so the whole object is copied before the
    // pointer moves to the copy.
    memcpy(&self->inline_bus, self->bus, sizeof self->inline_bus);
    self->bus = &self->inline_bus;
}

// Entries are matched by position; the null one is an operation this bus does not supply.
const displayio_display_bus_ops_t fourwire_bus_ops = {
    common_hal_fourwire_fourwire_reset,
    common_hal_fourwire_fourwire_bus_free,
    common_hal_fourwire_fourwire_begin_transaction,
    common_hal_fourwire_fourwire_send,
    common_hal_fourwire_fourwire_end_transaction,
    nullptr,
    common_hal_fourwire_fourwire_collect_ptrs,
};
