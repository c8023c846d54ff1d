// The busio module: the I2C, SPI and UART types (the buses themselves come from board).

#include "py/objdict.h"
#include "py/objmodule.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

static const nb_rom_map_elem_t busio_globals_table[] = {
    {NB_ROM_QSTR(NB_QSTR___name__), NB_ROM_QSTR(NB_QSTR_busio)},
    {NB_ROM_QSTR(NB_QSTR_I2C), NB_ROM_PTR(&busio_i2c_type)},
    {NB_ROM_QSTR(NB_QSTR_SPI), NB_ROM_PTR(&busio_spi_type)},
    {NB_ROM_QSTR(NB_QSTR_UART), NB_ROM_PTR(&busio_uart_type)},
};
static NB_DEFINE_CONST_DICT(busio_globals, busio_globals_table);

NB_REGISTER_MODULE(NB_QSTR_busio, nb_module_busio);
const nb_obj_module_t nb_module_busio = {{&nb_type_module},
                                         const_cast<nb_obj_dict_t *>(&busio_globals)};
