// The processor's clock, supply and temperature as this board reports them.

#include "shared-bindings/microcontroller/Processor.h"

#include <limits>

uint32_t common_hal_mcu_processor_get_frequency(void) {
    return 125000000; // the RTOS's hardware clock rate
}

float common_hal_mcu_processor_get_voltage(void) {
    return 3.3f;
}

float common_hal_mcu_processor_get_temperature(void) {
    // No sensor is read on this port: no reading is NaN (None in Python), never a made-up 0.0.
    return std::numeric_limits<float>::quiet_NaN();
}
