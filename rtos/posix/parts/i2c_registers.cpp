// The "registers" I2C part: a register file at one address. A register number past the end is
// refused (not acknowledged), as a part without that register does.

#include "rtos/posix/parts/i2c_registers.h"

#include "rtos/posix/parts/parts.h"

// Keeps a register pointer that writes set and both directions advance. A write start arms
// expect_select, the first byte then picks the register, and later bytes go to the data. A read
// start leaves the pointer alone, so a read continues where the previous transfer left off.
static bool regs_start(void *self, bool read) {
    host_registers *regs = static_cast<host_registers *>(self);
    regs->expect_select = !read;
    return true;
}

static bool regs_write(void *self, uint8_t byte) {
    host_registers *regs = static_cast<host_registers *>(self);
    if (regs->expect_select) {
        // A refused number leaves the earlier selection in place.
        if (byte >= regs->data.size()) {
            return false;
        }
        regs->selected = byte;
        regs->expect_select = false;
        return true;
    }
    regs->data[regs->selected] = byte;
    // The sum is taken as unsigned int before the modulo, so with 256 registers 255 becomes 256 %
    // 256 = 0. The modulo needs a non-empty `data`.
    regs->selected = uint8_t((regs->selected + 1u) % regs->data.size());
    return true;
}

static uint8_t regs_read(void *self) {
    host_registers *regs = static_cast<host_registers *>(self);
    uint8_t byte = regs->data[regs->selected];
    regs->selected = uint8_t((regs->selected + 1u) % regs->data.size());
    return byte;
}

static void regs_stop(void *self) {
    static_cast<host_registers *>(self)->expect_select = false;
}

host_i2c_target host_registers_target(host_registers *regs) {
    return host_i2c_target{regs, regs_start, regs_write, regs_read, regs_stop};
}

bool host_part_i2c_registers(host_part_args *args) {
    int64_t address, size;
    std::vector<uint8_t> data;
    if (!host_args_int(args, "address", 0x08, 0x77, &address) ||
        !host_args_int_or(args, "size", 1, 256, 16, &size) ||
        !host_args_bytes(args, "data", &data)) {
        return false;
    }
    // Checked before the resize below, which would otherwise drop the extra bytes silently;
    // shorter data is padded with zeros.
    if (data.size() > size_t(size)) {
        return host_args_fail(args, "data has %zu bytes, more than size %d", data.size(),
                              int(size));
    }
    // Stays allocated once attached, because the bus target points to it; it is deleted here only
    // when the address is taken.
    host_registers *regs = new host_registers{};
    regs->data = data;
    regs->data.resize(size_t(size), 0);
    if (!host_i2c_attach(uint16_t(address), host_registers_target(regs))) {
        delete regs;
        return host_args_fail(args, "address 0x%02x is taken by another part", unsigned(address));
    }
    return true;
}
