// The "registers" I2C part, driven through the host board's I2C controller as the firmware
// drives it: messages with restarts and stops, acknowledged or not.

#include "rtos/posix/parts/i2c_registers.h"
#include "rtos/rtos_devices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint16_t ADDRESS = 0x48;

// One register file on the bus for all tests (the bus keeps its targets for the board's life);
// each test starts it from known contents.
host_registers *registers() {
    static host_registers *regs = [] {
        host_registers *r = new host_registers{};
        r->data.assign(8, 0);
        EXPECT_TRUE(host_i2c_attach(ADDRESS, host_registers_target(r)));
        return r;
    }();
    regs->data = {10, 11, 12, 13, 14, 15, 16, 17};
    regs->selected = 0;
    return regs;
}

int write(uint16_t address, std::vector<uint8_t> bytes) {
    rtos_i2c_msg msg{bytes.data(), uint32_t(bytes.size()), RTOS_I2C_MSG_WRITE | RTOS_I2C_MSG_STOP};
    return rtos_i2c_transfer(&rtos_device_i2c1, &msg, 1, address);
}

// A register select, then a read after a repeated start, as writeto_then_readfrom sends them.
int write_then_read(uint8_t reg, std::vector<uint8_t> *out) {
    rtos_i2c_msg msgs[2] = {
        {&reg, 1, RTOS_I2C_MSG_WRITE},
        {out->data(), uint32_t(out->size()),
         RTOS_I2C_MSG_RESTART | RTOS_I2C_MSG_READ | RTOS_I2C_MSG_STOP},
    };
    return rtos_i2c_transfer(&rtos_device_i2c1, msgs, 2, ADDRESS);
}

TEST(Registers, SelectThenReadAdvancesAndWraps) {
    registers();
    std::vector<uint8_t> got(4);
    ASSERT_EQ(write_then_read(6, &got), 0);
    EXPECT_EQ(got, (std::vector<uint8_t>{16, 17, 10, 11}));
    // A plain read goes on where the last one stopped.
    std::vector<uint8_t> more(2);
    rtos_i2c_msg msg{more.data(), 2, RTOS_I2C_MSG_READ | RTOS_I2C_MSG_STOP};
    ASSERT_EQ(rtos_i2c_transfer(&rtos_device_i2c1, &msg, 1, ADDRESS), 0);
    EXPECT_EQ(more, (std::vector<uint8_t>{12, 13}));
}

TEST(Registers, WriteStoresFromTheSelectedRegisterAndWraps) {
    host_registers *regs = registers();
    ASSERT_EQ(write(ADDRESS, {7, 0xA0, 0xA1, 0xA2}), 0);
    EXPECT_EQ(regs->data, (std::vector<uint8_t>{0xA1, 0xA2, 12, 13, 14, 15, 16, 0xA0}));
    // Only the first byte of each write selects: a new write selects again.
    ASSERT_EQ(write(ADDRESS, {2, 0x55}), 0);
    EXPECT_EQ(regs->data[2], 0x55);
    EXPECT_EQ(regs->data[3], 13);
}

TEST(Registers, RegisterPastTheEndIsRefusedAndChangesNothing) {
    host_registers *regs = registers();
    std::vector<uint8_t> before = regs->data;
    EXPECT_EQ(write(ADDRESS, {8, 0x99}), -RTOS_EIO);
    EXPECT_EQ(regs->data, before);
    std::vector<uint8_t> got(1);
    EXPECT_EQ(write_then_read(200, &got), -RTOS_EIO);
}

TEST(Registers, ProbeAndAbsentAddresses) {
    registers();
    EXPECT_EQ(write(ADDRESS, {}), 0); // the zero-length write of a probe
    EXPECT_EQ(write(ADDRESS + 1, {}), -RTOS_EIO);
    EXPECT_EQ(write(0x10, {1, 2}), -RTOS_EIO);
    rtos_i2c_msg msg{nullptr, 0, RTOS_I2C_MSG_WRITE | RTOS_I2C_MSG_STOP};
    EXPECT_EQ(rtos_i2c_transfer(&rtos_device_i2c1, &msg, 1, 0x80), -RTOS_EINVAL);
    EXPECT_EQ(rtos_i2c_transfer(&rtos_device_spi0, &msg, 1, ADDRESS), -RTOS_EINVAL);
    EXPECT_FALSE(host_i2c_attach(ADDRESS, host_registers_target(registers())));
}

} // namespace
