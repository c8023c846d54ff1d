// The "loopback" SPI part: MISO wired to MOSI, so every byte comes back as it was sent while the
// part is selected (no `cs` key: always).

#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/parts.h"

static uint8_t loopback_exchange(void *self, uint8_t mosi) {
    (void)self;
    return mosi;
}

bool host_part_spi_loopback(host_part_args *args) {
    int cs;
    if (!host_args_pin(args, "cs", false, &cs)) {
        return false;
    }
    host_spi_attach(host_spi_device{nullptr, cs, loopback_exchange, nullptr});
    return true;
}
