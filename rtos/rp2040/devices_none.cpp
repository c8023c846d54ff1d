// The board's devices before their drivers exist: each device is there but never ready, and
// every operation fails with -ENODEV. The drivers in drivers/ replace these definitions (the
// image links this library whole, so their strong definitions win).

#include "rtos/rtos_devices.h"

#define RP_FALLBACK [[gnu::weak]]

struct rtos_device {
    const char *name;
};

// A const object at namespace scope has internal linkage in C++ by default; extern makes it
// visible to other sources. Drivers recognise a device by its address, as rtos_i2c_transfer does
// with rtos_device_i2c1.
RP_FALLBACK extern const rtos_device rtos_device_gpio0 = {"gpio0"};
RP_FALLBACK extern const rtos_device rtos_device_i2c1 = {"i2c1"};
RP_FALLBACK extern const rtos_device rtos_device_spi0 = {"spi0"};
RP_FALLBACK extern const rtos_device rtos_device_uart0 = {"uart0"};

RP_FALLBACK rtos_device_t rtos_device_get(const char *) {
    return nullptr;
}
RP_FALLBACK bool rtos_device_is_ready(rtos_device_t) {
    return false;
}
RP_FALLBACK int rtos_gpio_pin_configure(rtos_device_t, uint8_t, rtos_gpio_flags_t) {
    return -RTOS_ENODEV;
}
RP_FALLBACK uint32_t rtos_gpio_get_active_low(rtos_device_t) {
    return 0;
}
RP_FALLBACK void rtos_gpio_set_active_low(rtos_device_t, uint32_t) {}
// The value is set even though the call fails, so a caller that ignores the result reads 0 and not
// garbage.
RP_FALLBACK int rtos_gpio_port_get_raw(rtos_device_t, uint32_t *value) {
    *value = 0;
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_gpio_port_set_bits_raw(rtos_device_t, uint32_t) {
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_gpio_port_clear_bits_raw(rtos_device_t, uint32_t) {
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_gpio_pin_get_raw(rtos_device_t, uint8_t) {
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_gpio_add_callback(rtos_device_t, rtos_gpio_callback *) {
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_gpio_remove_callback(rtos_device_t, rtos_gpio_callback *) {
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_gpio_pin_interrupt_configure(rtos_device_t, uint8_t, rtos_gpio_int_mode) {
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_i2c_transfer(rtos_device_t, rtos_i2c_msg *, uint8_t, uint16_t) {
    return -RTOS_ENODEV;
}
RP_FALLBACK int rtos_spi_transceive_async(rtos_device_t, const rtos_spi_config *,
                                          const rtos_spi_buf *, const rtos_spi_buf *,
                                          rtos_poll_signal_t) {
    return -RTOS_ENODEV;
}
// This one reports -RTOS_ENOSYS, unlike the -RTOS_ENODEV of the functions above.
RP_FALLBACK int rtos_uart_irq_callback_set(rtos_device_t, rtos_uart_irq_callback_t, void *) {
    return -RTOS_ENOSYS;
}
RP_FALLBACK void rtos_uart_irq_rx_enable(rtos_device_t) {}
RP_FALLBACK int rtos_uart_irq_update(rtos_device_t) {
    return 0;
}
RP_FALLBACK bool rtos_uart_irq_rx_ready(rtos_device_t) {
    return false;
}
// Zero bytes read lets a loop that empties the FIFO end at once.
RP_FALLBACK int rtos_uart_fifo_read(rtos_device_t, uint8_t *, int) {
    return 0;
}
RP_FALLBACK void rtos_uart_poll_out(rtos_device_t, uint8_t) {}
