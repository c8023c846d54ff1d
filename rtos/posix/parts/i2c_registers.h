#pragma once
// A register file on the I2C bus: the first byte of a write selects the register, the bytes that
// follow are stored from there, and reads return bytes from the selected register on; both
// advance the register, wrapping at the end. Host-only.

#include <cstdint>
#include <vector>

#include "rtos/posix/host_devices.h"

struct host_registers {
    std::vector<uint8_t> data;
    uint8_t selected;   // the register the next byte reads or writes
    bool expect_select; // the next byte written selects the register
};

// The bus target of `regs` (which must outlive it).
host_i2c_target host_registers_target(host_registers *regs);
