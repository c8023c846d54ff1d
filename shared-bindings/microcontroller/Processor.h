#pragma once
// microcontroller.Processor: the single object microcontroller.cpu.

#include "py/obj.h"

extern const nb_obj_base_t common_hal_mcu_processor_obj;

// The processor's clock in Hz.
uint32_t common_hal_mcu_processor_get_frequency(void);
// Supply voltage in volts.
float common_hal_mcu_processor_get_voltage(void);
// Die temperature in degrees Celsius; NaN when there is no reading (shown as None).
float common_hal_mcu_processor_get_temperature(void);
