// The board's own display. A board with a built-in display drives it from start-up and shows the
// console on it; on the host board that is the panel its description file marks as the board's
// (rtos_host_board_display; none on the chip). Built in board_init, before the banner, outside
// any program: the display and its bus live in the display slots and survive every run.

#include "py/obj.h"
#include "rtos/rtos.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/busdisplay/busdisplay.h"
#include "shared-module/displayio/displays.h"
#include "shared-module/fourwire/fourwire.h"
#include "supervisor/board_hooks.h"

#include "ports/rtos/common-hal/microcontroller/Pin.h"

// Software reset (150 ms), sleep out (255 ms), 16-bit pixels, display on (10 ms).
static const uint8_t display_init_sequence[] = {0x01, 0x80, 0x96, 0x11, 0x80, 0xFF,
                                                0x3A, 0x01, 0x55, 0x29, 0x80, 0x0A};

#define PIN(n) &pin_P_##n
static const mcu_pin_obj_t *const board_pins[30] = {
    PIN(00), PIN(01), PIN(02), PIN(03), PIN(04), PIN(05), PIN(06), PIN(07), PIN(08), PIN(09),
    PIN(10), PIN(11), PIN(12), PIN(13), PIN(14), PIN(15), PIN(16), PIN(17), PIN(18), PIN(19),
    PIN(20), PIN(21), PIN(22), PIN(23), PIN(24), PIN(25), PIN(26), PIN(27), PIN(28), PIN(29),
};
#undef PIN

static nb_obj_t output_pin(int number, qstr name, bool *own) {
    *own = false;
    if (number < 0 || number >= 30) {
        return nb_const_none;
    }
    return digitalinout_protocol_from_pin(NB_OBJ_FROM_PTR(board_pins[number]), name, true, true,
                                          own);
}

void board_init(void) {
    rtos_host_display_t info;
    if (!rtos_host_board_display(&info) || !displayio_slot_free(&display_buses.base) ||
        !displayio_slot_free(&displays.base)) {
        return;
    }
    // Nothing here raises at start-up: the slots are free, the pins unclaimed (the description
    // file refuses two parts on one pin) and no interrupt can be pending yet.
    primary_display_bus_t *bus_slot = allocate_display_bus_or_raise();
    fourwire_fourwire_obj_t *bus = &bus_slot->fourwire;
    busio_spi_obj_t *spi = common_hal_board_get_spi();
    spi->base.type = &busio_spi_type;
    bool own;
    bus->command = output_pin(info.dc, NB_QSTR_command, &own);
    bus->own_command = own;
    bus->chip_select = output_pin(info.cs, NB_QSTR_chip_select, &own);
    bus->own_chip_select = own;
    bus->reset = output_pin(info.reset, NB_QSTR_reset, &own);
    bus->own_reset = own;
    common_hal_fourwire_fourwire_construct(bus, spi, bus->command, bus->own_command,
                                           bus->chip_select, bus->own_chip_select, bus->reset,
                                           bus->own_reset, 24000000, 0, 0);
    bus->base.type = &fourwire_fourwire_type;

    busdisplay_config_t c{};
    c.bus = NB_OBJ_FROM_PTR(bus);
    c.init_sequence = display_init_sequence;
    c.init_sequence_len = sizeof display_init_sequence;
    c.width = info.width;
    c.height = info.height;
    c.colstart = info.colstart;
    c.rowstart = info.rowstart;
    c.color_depth = 16;
    c.pixels_in_byte_share_row = true;
    c.bytes_per_cell = 1;
    c.reverse_bytes_in_word = true;
    c.set_column_command = 0x2A;
    c.set_row_command = 0x2B;
    c.write_ram_command = 0x2C;
    c.brightness_command = DISPLAY_NO_COMMAND;
    c.brightness = 1.0f;
    c.auto_refresh = true;
    c.native_frames_per_second = 60;
    c.backlight_on_high = true;
    primary_display_t *slot = allocate_display_or_raise();
    common_hal_busdisplay_busdisplay_construct(&slot->busdisplay, &c);
    slot->busdisplay.base.type = &busdisplay_busdisplay_type;
}
