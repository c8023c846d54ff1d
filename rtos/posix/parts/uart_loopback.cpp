// The "loopback" UART part: TX wired to RX, so the board receives what it sends.

#include "rtos/posix/host_devices.h"
#include "rtos/posix/parts/parts.h"

static void loopback_transmit(void *self, uint8_t byte) {
    (void)self;
    host_uart_receive(&byte, 1);
}

bool host_part_uart_loopback(host_part_args *args) {
    if (!host_uart_attach(host_uart_end{nullptr, loopback_transmit})) {
        return host_args_fail(args, "uart0 already has a part");
    }
    return true;
}
