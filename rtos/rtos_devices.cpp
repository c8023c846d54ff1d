// The board's device tree, the same on the chip and on the host board: one record per device,
// found by name. The drivers behind the handles are each implementation's own.

#include "rtos/rtos_devices.h"

#include "rtos/rtos.h"

#include <cstring>

// Maps device names to fixed records whose addresses serve as the handles, and edits the linked
// lists of pin-change callbacks. The list functions take the address of the head pointer and hold
// the interrupt lock throughout, so a handler never walks a half-changed list.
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
        // A null name matches nothing, so the lookup returns null.
        if (name != nullptr && strcmp(dev->name, name) == 0) {
            return dev;
        }
    }
    return nullptr;
}

bool rtos_device_is_ready(rtos_device_t dev) {
    return dev != nullptr;
}

void rtos_gpio_callback_list_add(rtos_gpio_callback **list, rtos_gpio_callback *cb) {
    uint32_t key = rtos_irq_lock();
    rtos_gpio_callback **link = list;
    // Stops at cb itself or at the end; adding a linked callback again therefore leaves the list
    // and its order unchanged.
    while (*link != nullptr && *link != cb) {
        link = &(*link)->next;
    }
    if (*link == nullptr) {
        cb->next = nullptr;
        *link = cb;
    }
    rtos_irq_unlock(key);
}

int rtos_gpio_callback_list_remove(rtos_gpio_callback **list, rtos_gpio_callback *cb) {
    uint32_t key = rtos_irq_lock();
    int result = -RTOS_EINVAL;
    // Walking the links rather than the records lets the first entry be removed like any other.
    for (rtos_gpio_callback **link = list; *link != nullptr; link = &(*link)->next) {
        if (*link == cb) {
            *link = cb->next;
            result = 0;
            break;
        }
    }
    rtos_irq_unlock(key);
    return result;
}
