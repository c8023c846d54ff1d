// The port's hardware modules after a run, before the interpreter's heap goes: encoders stop
// counting into objects about to be freed, and board buses a program left locked are released.

#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"
#include "supervisor/port.h"

void reset_port(void) {
    rotaryio_reset();
    common_hal_busio_i2c_reset_board_bus();
    common_hal_busio_spi_reset_board_bus();
}
