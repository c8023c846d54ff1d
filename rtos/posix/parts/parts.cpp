// The kinds of parts the board description file knows. A new kind is a file of its own with a
// create function (declared in parts.h) and one row here; the loader, its error messages and
// `kelpie --help` need nothing else.

#include "rtos/posix/parts/parts.h"

const host_part_kind host_part_kinds[] = {
    {HOST_PART_I2C, "registers", host_part_i2c_registers},
    {HOST_PART_I2C, "oled", host_part_i2c_oled},
    {HOST_PART_SPI, "loopback", host_part_spi_loopback},
    {HOST_PART_SPI, "panel", host_part_spi_panel},
    {HOST_PART_SPI, "sdcard", host_part_spi_sdcard},
    {HOST_PART_SPI, "epaper", host_part_spi_epaper},
    {HOST_PART_SPI, "memory-lcd", host_part_spi_memory_lcd},
    {HOST_PART_UART, "loopback", host_part_uart_loopback},
    {HOST_PART_UART, "pty", host_part_uart_pty},
};
const size_t host_part_kind_count = sizeof host_part_kinds / sizeof host_part_kinds[0];
