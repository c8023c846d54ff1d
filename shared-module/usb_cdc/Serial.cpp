// Time-outs of the USB serial ports: seconds as the program gives them, RTOS ticks as the port
// waits.

#include "shared-bindings/usb_cdc/Serial.h"

#include "rtos/rtos.h"

#include <cmath>

int64_t usb_cdc_seconds_to_ticks(nb_float_t seconds) {
    if (seconds < 0.0f) {
        return -1;
    }
    nb_float_t ticks = ceilf(seconds * nb_float_t(RTOS_TICKS_PER_SEC));
    if (!(ticks < nb_float_t(USB_CDC_MAX_TIMEOUT_TICKS))) {
        return USB_CDC_MAX_TIMEOUT_TICKS; // also infinity
    }
    return int64_t(ticks);
}
