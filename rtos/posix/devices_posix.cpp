// The host board's device handles for its simulated parts, and the poll signals that asynchronous
// operations raise.

#include "rtos/posix/host_devices_internal.h"

#include <atomic>
#include <cstdlib>
#include <new>

rtos_device_t host_gpio_device(void) {
    return &rtos_device_gpio0;
}
rtos_device_t host_i2c_device(void) {
    return &rtos_device_i2c1;
}
rtos_device_t host_spi_device_record(void) {
    return &rtos_device_spi0;
}
rtos_device_t host_uart_device(void) {
    return &rtos_device_uart0;
}

// ---- Poll signals -----------------------------------------------------------------------------

struct rtos_poll_signal {
    std::atomic<bool> signaled;
    std::atomic<int> result;
};

rtos_poll_signal_t rtos_poll_signal_create(void) {
    void *memory = calloc(1, sizeof(rtos_poll_signal));
    return memory == nullptr ? nullptr : new (memory) rtos_poll_signal();
}

void rtos_poll_signal_reset(rtos_poll_signal_t signal) {
    signal->signaled.store(false);
}

void rtos_poll_signal_check(rtos_poll_signal_t signal, bool *signaled, int *result) {
    *signaled = signal->signaled.load();
    *result = signal->result.load();
}

// The side that raises it: the result first, so a reader that sees the flag sees the result.
void host_poll_signal_raise(rtos_poll_signal_t signal, int result) {
    signal->result.store(result);
    signal->signaled.store(true);
}
