// The board's I2C controller "i2c1" (the chip's I2C1 on GP2 SDA / GP3 SCL) at 100 kHz with 7-bit
// addresses. Each transfer runs to its end on the caller's thread: bytes are queued as the
// controller's FIFO takes them, and an abort (a target that does not acknowledge its address or
// a byte) ends it with -RTOS_EIO, as the host board reports a NACK. The controller sends the
// stop condition itself after an abort.

#include "rtos/rp2040/drivers/chip_regs.h"
#include "rtos/rp2040/drivers/drivers.h"
#include "rtos/rp2040/kernel.h"

using namespace chip;

namespace {

constexpr unsigned SDA_PIN = 2, SCL_PIN = 3;
constexpr uint32_t BUS_HZ = 100000;
constexpr uint64_t BYTE_TIMEOUT_US = 20000; // a byte takes 90 us; a stuck bus gives up
constexpr uint8_t FIFO_DEPTH = 16;

bool started;

uint32_t i2c(uintptr_t offset) {
    return reg(I2C1 + offset);
}
void i2c_write(uintptr_t offset, uint32_t value) {
    reg(I2C1 + offset) = value;
}

// The abort that ended the transfer, cleared; 0 when none.
uint32_t take_abort(void) {
    if ((i2c(IC_RAW_INTR_STAT) & IC_INTR_TX_ABRT) == 0) {
        return 0;
    }
    uint32_t source = i2c(IC_TX_ABRT_SOURCE);
    (void)i2c(IC_CLR_TX_ABRT);
    return source == 0 ? 1u : source;
}

// Waits for the stop condition the controller sends at the end (or after an abort).
void wait_stop(void) {
    uint64_t deadline = rp_time_us() + BYTE_TIMEOUT_US;
    while ((i2c(IC_RAW_INTR_STAT) & IC_INTR_STOP_DET) == 0 && rp_time_us() < deadline) {
    }
    (void)i2c(IC_CLR_STOP_DET);
}

int abort_result(uint32_t source) {
    wait_stop();
    if ((source & (IC_ABRT_7B_ADDR_NOACK | IC_ABRT_TXDATA_NOACK)) != 0) {
        return -RTOS_EIO;
    }
    return -RTOS_EIO; // arbitration lost or another bus fault: the bytes did not go through
}

} // namespace

void rp_i2c_init(void) {
    if (started) {
        return;
    }
    started = true;
    rp_reset_cycle(RESET_I2C1);
    i2c_write(IC_ENABLE, 0);
    i2c_write(IC_CON, IC_CON_MASTER | IC_CON_SPEED_FAST | IC_CON_RESTART_EN | IC_CON_SLAVE_DISABLE |
                          IC_CON_TX_EMPTY_CTRL);
    i2c_write(IC_TX_TL, 0);
    i2c_write(IC_RX_TL, 0);
    // SCL high for 2/5 of the period and low for the rest, and the spike filter, from the
    // peripheral clock. SDA's hold time stays at its reset value of one cycle (standard mode
    // asks for none; the emulator does not model the register).
    uint32_t period = (CLK_PERI_HZ + BUS_HZ / 2) / BUS_HZ;
    uint32_t lcnt = period * 3 / 5, hcnt = period - lcnt;
    i2c_write(IC_FS_SCL_HCNT, hcnt);
    i2c_write(IC_FS_SCL_LCNT, lcnt);
    i2c_write(IC_FS_SPKLEN, lcnt < 16 ? 1 : lcnt / 16);
    i2c_write(IC_ENABLE, 1);
}

int rtos_i2c_transfer(rtos_device_t bus, rtos_i2c_msg *msgs, uint8_t count, uint16_t address) {
    if (bus != &rtos_device_i2c1 || (count > 0 && msgs == nullptr) || address > 0x7F) {
        return -RTOS_EINVAL;
    }
    rp_i2c_init();
    rp_pin_function(SDA_PIN, FUNC_I2C, true);
    rp_pin_function(SCL_PIN, FUNC_I2C, true);
    i2c_write(IC_ENABLE, 0);
    i2c_write(IC_TAR, address);
    i2c_write(IC_ENABLE, 1);
    (void)take_abort();
    (void)i2c(IC_CLR_STOP_DET);

    bool stopped = true; // no transfer on the bus yet
    for (uint8_t m = 0; m < count; m++) {
        rtos_i2c_msg &msg = msgs[m];
        bool read = (msg.flags & RTOS_I2C_MSG_READ) != 0;
        bool stop = (msg.flags & RTOS_I2C_MSG_STOP) != 0;
        bool restart = !stopped && (msg.flags & RTOS_I2C_MSG_RESTART) != 0;
        // The controller cannot send an address without a byte: an empty message (a probe)
        // reads one byte, which any target that acknowledges its address gives.
        uint32_t len = msg.len;
        uint8_t scratch = 0;
        uint8_t *buf = msg.buf;
        if (len == 0) {
            len = 1;
            read = true;
            buf = &scratch;
        }
        uint32_t queued = 0, received = 0;
        uint64_t deadline = rp_time_us() + BYTE_TIMEOUT_US;
        while (received < (read ? len : 0) || queued < len) {
            uint32_t source = take_abort();
            if (source != 0) {
                return abort_result(source);
            }
            if (queued < len && (i2c(IC_STATUS) & IC_STATUS_TFNF) != 0 &&
                (!read || queued - received < FIFO_DEPTH)) {
                uint32_t cmd = read ? IC_CMD_READ : buf[queued];
                if (queued == 0 && restart) {
                    cmd |= IC_CMD_RESTART;
                }
                if (queued + 1 == len && stop) {
                    cmd |= IC_CMD_STOP;
                }
                i2c_write(IC_DATA_CMD, cmd);
                queued++;
                deadline = rp_time_us() + BYTE_TIMEOUT_US;
            }
            if (read && received < queued && i2c(IC_RXFLR) > 0) {
                buf[received++] = uint8_t(i2c(IC_DATA_CMD));
                deadline = rp_time_us() + BYTE_TIMEOUT_US;
            }
            if (rp_time_us() > deadline) {
                return -RTOS_EIO;
            }
        }
        // A write is done when the FIFO has emptied onto the wire and no abort came back.
        while (!read && i2c(IC_TXFLR) > 0) {
            if (rp_time_us() > deadline) {
                return -RTOS_EIO;
            }
        }
        if (stop) {
            wait_stop();
            uint32_t source = take_abort();
            if (source != 0) {
                return -RTOS_EIO;
            }
        }
        stopped = stop;
    }
    return 0;
}
