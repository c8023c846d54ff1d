#pragma once
// FourWire: a display bus over SPI with chip-select, data/command and reset pins, or, without a
// data/command pin, the 3-wire form in which every byte carries its data/command bit as a ninth
// bit. The object lives in the display-bus slot (shared-module/displayio/displays.h).

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-module/displayio/display_bus.h"

struct fourwire_fourwire_obj_t {
    nb_obj_base_t base;
    busio_spi_obj_t *bus;       // the program's SPI object, or inline_bus after a reset
    busio_spi_obj_t inline_bus; // a copy that outlives the program's heap
    nb_obj_t command;           // DigitalInOut outputs (port heap), or None
    nb_obj_t chip_select;
    nb_obj_t reset;
    uint32_t frequency;
    uint8_t polarity;
    uint8_t phase;
    bool own_command;
    bool own_chip_select;
    bool own_reset;
};

extern const nb_obj_type_def_t<3> fourwire_fourwire_type;
extern const displayio_display_bus_ops_t fourwire_bus_ops;

// Sets up self (the claimed slot) over spi with the given pin outputs (None for absent ones,
// already made by digitalinout_protocol_from_pin in the port heap); pulses reset.
void common_hal_fourwire_fourwire_construct(fourwire_fourwire_obj_t *self, busio_spi_obj_t *spi,
                                            nb_obj_t command, bool own_command,
                                            nb_obj_t chip_select, bool own_chip_select,
                                            nb_obj_t reset, bool own_reset, uint32_t baudrate,
                                            uint8_t polarity, uint8_t phase);
// Releases the pins it made and, when it is the inline copy, the SPI bus.
void common_hal_fourwire_fourwire_deinit(fourwire_fourwire_obj_t *self);
// Pulses the reset pin (low 1 ms, high 1 ms); false without one.
bool common_hal_fourwire_fourwire_reset(nb_obj_t self);
bool common_hal_fourwire_fourwire_bus_free(nb_obj_t self);
bool common_hal_fourwire_fourwire_begin_transaction(nb_obj_t self);
// Sends inside a transaction; a zero length sends nothing. Stops early (leaving the rest
// unsent) when a transfer fails or an exception became pending.
void common_hal_fourwire_fourwire_send(nb_obj_t self, display_byte_type_t byte_type,
                                       display_chip_select_behavior_t chip_select,
                                       const uint8_t *data, uint32_t length);
void common_hal_fourwire_fourwire_end_transaction(nb_obj_t self);
void common_hal_fourwire_fourwire_collect_ptrs(nb_obj_t self);
// After a run: the SPI object moves into inline_bus when it lives on the program's heap.
void fourwire_fourwire_reset(fourwire_fourwire_obj_t *self);

// The 9-bit form of length bytes of one type: each byte preceded by its data/command bit, packed
// most significant bit first, the last byte padded with zero bits. out holds at least
// length + (length + 7) / 8 bytes; returns the bytes written.
size_t fourwire_pack_9bit(display_byte_type_t byte_type, const uint8_t *data, size_t length,
                          uint8_t *out);
