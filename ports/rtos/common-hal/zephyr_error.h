#pragma once
// RTOS error numbers as Python errors, shared by the port's modules.

// 0 does nothing; otherwise prints the error's name on the RTOS console and raises OSError with
// the positive error number.
void raise_zephyr_error(int err);
