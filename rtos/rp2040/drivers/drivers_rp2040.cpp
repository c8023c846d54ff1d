// The drivers' common start-up.

#include "rtos/rp2040/drivers/drivers.h"

void rp_drivers_init(void) {
    rp_gpio_init();
    rp_uart_init();
    rp_usb_init();
}
