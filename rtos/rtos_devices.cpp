// The board's device tree, the same on the chip and on the host board: one record per device,
// found by name. The drivers behind the handles are each implementation's own.

#include "rtos/rtos_devices.h"

#include <cstring>

struct rtos_device {
    const char *name;
};

const rtos_device rtos_device_gpio0 = {"gpio0"};
const rtos_device rtos_device_i2c1 = {"i2c1"};
const rtos_device rtos_device_spi0 = {"spi0"};
const rtos_device rtos_device_uart0 = {"uart0"};

rtos_device_t rtos_device_get(const char *name) {
    static const rtos_device *const devices[] = {&rtos_device_gpio0, &rtos_device_i2c1,
                                                 &rtos_device_spi0, &rtos_device_uart0};
    for (const rtos_device *dev : devices) {
        if (name != nullptr && strcmp(dev->name, name) == 0) {
            return dev;
        }
    }
    return nullptr;
}

bool rtos_device_is_ready(rtos_device_t dev) {
    return dev != nullptr;
}
