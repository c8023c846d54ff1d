// The board module: names on the board for the chip's pins, and its default buses.

#include "shared-bindings/board/board.h"

#include "ports/rtos/common-hal/microcontroller/Pin.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

// The board buses live in static storage from their first use on, so every run gets the same
// objects.
static nb_obj_t board_i2c(void) {
    busio_i2c_obj_t *bus = common_hal_board_get_i2c();
    bus->base.type = &busio_i2c_type;
    return NB_OBJ_FROM_PTR(bus);
}
static NB_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);

static nb_obj_t board_spi(void) {
    busio_spi_obj_t *bus = common_hal_board_get_spi();
    bus->base.type = &busio_spi_type;
    return NB_OBJ_FROM_PTR(bus);
}
static NB_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);

static nb_obj_t board_uart(void) {
    busio_uart_obj_t *port = common_hal_board_get_uart();
    port->base.type = &busio_uart_type;
    return NB_OBJ_FROM_PTR(port);
}
static NB_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);

const nb_rom_map_elem_t board_module_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_board)},
    {NB_ROM_QSTR(NB_QSTR_board_id), NB_ROM_QSTR(NB_QSTR_quillon_sprig_rp2040_zephyr)},
    {NB_ROM_QSTR(NB_QSTR_TX), NB_ROM_PTR(&pin_P_00)},
    {NB_ROM_QSTR(NB_QSTR_RX), NB_ROM_PTR(&pin_P_01)},
    {NB_ROM_QSTR(NB_QSTR_SDA), NB_ROM_PTR(&pin_P_02)},
    {NB_ROM_QSTR(NB_QSTR_SCL), NB_ROM_PTR(&pin_P_03)},
    {NB_ROM_QSTR(NB_QSTR_D4), NB_ROM_PTR(&pin_P_06)},
    {NB_ROM_QSTR(NB_QSTR_D5), NB_ROM_PTR(&pin_P_07)},
    {NB_ROM_QSTR(NB_QSTR_D6), NB_ROM_PTR(&pin_P_08)},
    {NB_ROM_QSTR(NB_QSTR_D9), NB_ROM_PTR(&pin_P_09)},
    {NB_ROM_QSTR(NB_QSTR_D10), NB_ROM_PTR(&pin_P_10)},
    {NB_ROM_QSTR(NB_QSTR_D11), NB_ROM_PTR(&pin_P_11)},
    {NB_ROM_QSTR(NB_QSTR_D12), NB_ROM_PTR(&pin_P_12)},
    {NB_ROM_QSTR(NB_QSTR_LED), NB_ROM_PTR(&pin_P_13)},
    {NB_ROM_QSTR(NB_QSTR_LED0), NB_ROM_PTR(&pin_P_13)},
    {NB_ROM_QSTR(NB_QSTR_D13), NB_ROM_PTR(&pin_P_13)},
    {NB_ROM_QSTR(NB_QSTR_SCK), NB_ROM_PTR(&pin_P_18)},
    {NB_ROM_QSTR(NB_QSTR_MOSI), NB_ROM_PTR(&pin_P_19)},
    {NB_ROM_QSTR(NB_QSTR_MISO), NB_ROM_PTR(&pin_P_20)},
    {NB_ROM_QSTR(NB_QSTR_A4), NB_ROM_PTR(&pin_P_24)},
    {NB_ROM_QSTR(NB_QSTR_A5), NB_ROM_PTR(&pin_P_25)},
    {NB_ROM_QSTR(NB_QSTR_A0), NB_ROM_PTR(&pin_P_26)},
    {NB_ROM_QSTR(NB_QSTR_A1), NB_ROM_PTR(&pin_P_27)},
    {NB_ROM_QSTR(NB_QSTR_A2), NB_ROM_PTR(&pin_P_28)},
    {NB_ROM_QSTR(NB_QSTR_A3), NB_ROM_PTR(&pin_P_29)},
    {NB_ROM_QSTR(NB_QSTR_SPI0), NB_ROM_PTR(&board_spi_obj)},
    {NB_ROM_QSTR(NB_QSTR_SPI), NB_ROM_PTR(&board_spi_obj)},
    {NB_ROM_QSTR(NB_QSTR_UART0), NB_ROM_PTR(&board_uart_obj)},
    {NB_ROM_QSTR(NB_QSTR_SPRIG_SERIAL), NB_ROM_PTR(&board_uart_obj)},
    {NB_ROM_QSTR(NB_QSTR_UART), NB_ROM_PTR(&board_uart_obj)},
    {NB_ROM_QSTR(NB_QSTR_I2C1), NB_ROM_PTR(&board_i2c_obj)},
    {NB_ROM_QSTR(NB_QSTR_SPRIG_I2C), NB_ROM_PTR(&board_i2c_obj)},
    {NB_ROM_QSTR(NB_QSTR_ZEPHYR_I2C), NB_ROM_PTR(&board_i2c_obj)},
    {NB_ROM_QSTR(NB_QSTR_I2C), NB_ROM_PTR(&board_i2c_obj)},
};
NB_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);

NB_REGISTER_MODULE(NB_QSTR_board, nb_module_board);
const nb_obj_module_t nb_module_board = {{&nb_type_module},
                                         const_cast<nb_obj_dict_t *>(&board_module_globals)};
