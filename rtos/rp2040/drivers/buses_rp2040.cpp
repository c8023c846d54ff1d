// The board's buses. I2C: the controller "i2c1" (the chip's I2C1 on GP2 SDA / GP3 SCL) at
// 100 kHz with 7-bit addresses; each transfer runs to its end on the caller's thread, bytes
// queued as the controller's FIFO takes them, and an abort (a target that does not acknowledge
// its address or a byte) ends it with -RTOS_EIO, as the host board reports a NACK; the
// controller sends the stop condition itself after an abort. SPI: the controller "spi0" (the
// chip's SPI0 on GP18 SCK, GP19 MOSI, GP20 MISO), a PL022 in its Motorola frame format; a
// transfer starts and returns, the controller's interrupt keeps its FIFO fed and emptied (at
// most one FIFO's worth in flight, so nothing received is lost) and raises the caller's poll
// signal at the end. Chip selects are plain GPIO pins of the caller.

#include "rtos/rp2040/rp2040_regs.h"
#include "rtos/rp2040/drivers/drivers.h"
#include "rtos/rp2040/kernel.h"

// ---- I2C --------------------------------------------------------------------------------------

namespace {

constexpr unsigned SDA_PIN = 2, SCL_PIN = 3;
constexpr uint32_t BUS_HZ = 100000;
constexpr uint64_t BYTE_TIMEOUT_US = 20000; // a byte takes 90 us; a stuck bus gives up
constexpr uint8_t I2C_FIFO_DEPTH = 16;

bool i2c_started;

uint32_t i2c(uintptr_t offset) {
    return RP_REG(I2C1 + offset);
}
void i2c_write(uintptr_t offset, uint32_t value) {
    RP_REG(I2C1 + offset) = value;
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
    if (i2c_started) {
        return;
    }
    i2c_started = true;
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
    rp_pin_function(SDA_PIN, GPIO_FUNC_I2C, true);
    rp_pin_function(SCL_PIN, GPIO_FUNC_I2C, true);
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
                (!read || queued - received < I2C_FIFO_DEPTH)) {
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

// ---- SPI --------------------------------------------------------------------------------------

namespace {

constexpr unsigned SCK_PIN = 18, MOSI_PIN = 19, MISO_PIN = 20;
constexpr uint32_t SPI_FIFO_DEPTH = 8;

struct spi_job {
    const uint8_t *tx;
    size_t tx_len;
    uint8_t *rx;
    size_t rx_len;
    size_t len, sent, received;
    rtos_poll_signal_t signal;
    bool busy;
};

bool spi_started;
spi_job job; // shared with the interrupt: changed only under the irq lock or in it
const rtos_spi_config *active_config;
uint32_t active_frequency;
uint16_t active_operation;

uint32_t spi(uintptr_t offset) {
    return RP_REG(SPI0 + offset);
}
void spi_write(uintptr_t offset, uint32_t value) {
    RP_REG(SPI0 + offset) = value;
}

// The fastest clock not above `hz`: clk_peri divided by an even prescale (2..254) times
// 1 + the serial clock rate (0..255). Every prescale is tried, since the first that reaches
// low enough is not always the closest (100 kHz is exactly 10 x 125, not 6 x 209).
void set_clock(uint32_t hz) {
    if (hz == 0) {
        hz = 1;
    }
    uint32_t want = (CLK_PERI_HZ + hz - 1) / hz; // the smallest divisor allowed
    uint32_t best = 0, best_prescale = 254, best_rate = 256;
    for (uint32_t prescale = 2; prescale <= 254; prescale += 2) {
        uint32_t rate = (want + prescale - 1) / prescale;
        if (rate > 256) {
            continue;
        }
        if (best == 0 || prescale * rate < best) {
            best = prescale * rate;
            best_prescale = prescale;
            best_rate = rate;
        }
    }
    spi_write(SPI_CPSR, best_prescale);
    spi_write(SPI_CR0, (spi(SPI_CR0) & ~0xFF00u) | ((best_rate - 1) << 8));
}

// Moves what the FIFOs allow; true when the transfer is complete.
bool pump(void) {
    while ((spi(SPI_SR) & SPI_SR_RNE) != 0) {
        uint8_t byte = uint8_t(spi(SPI_DR));
        if (job.rx != nullptr && job.received < job.rx_len) {
            job.rx[job.received] = byte;
        }
        job.received++;
    }
    while (job.sent < job.len && job.sent - job.received < SPI_FIFO_DEPTH &&
           (spi(SPI_SR) & SPI_SR_TNF) != 0) {
        uint8_t byte = job.tx != nullptr && job.sent < job.tx_len ? job.tx[job.sent] : 0;
        spi_write(SPI_DR, byte);
        job.sent++;
    }
    return job.received >= job.len;
}

void finish(void) {
    spi_write(SPI_IMSC, 0);
    job.busy = false;
    rp_poll_signal_raise(job.signal, 0);
}

} // namespace

void rp_spi_init(void) {
    if (spi_started) {
        return;
    }
    spi_started = true;
    rp_reset_cycle(RESET_SPI0);
    spi_write(SPI_CR1, 0);
    spi_write(SPI_CR0, 7); // 8-bit frames, mode 0
    set_clock(100000);
    spi_write(SPI_CR1, SPI_CR1_SSE);
    rp_irq_clear_pending(IRQ_SPI0);
    rp_irq_enable(IRQ_SPI0);
}

int rtos_spi_transceive_async(rtos_device_t bus, const rtos_spi_config *config,
                              const rtos_spi_buf *tx, const rtos_spi_buf *rx,
                              rtos_poll_signal_t signal) {
    if (bus != &rtos_device_spi0 || config == nullptr || signal == nullptr) {
        return -RTOS_EINVAL;
    }
    uint16_t bits = uint16_t(config->operation >> 5) & 0x3F;
    if (bits != 8 && bits != 9) {
        return -RTOS_ENOTSUP;
    }
    rp_spi_init();
    rp_pin_function(SCK_PIN, GPIO_FUNC_SPI, false);
    rp_pin_function(MOSI_PIN, GPIO_FUNC_SPI, false);
    rp_pin_function(MISO_PIN, GPIO_FUNC_SPI, false);
    uint32_t key = rtos_irq_lock();
    if (job.busy) {
        rtos_irq_unlock(key);
        return -RTOS_EBUSY;
    }
    if (config != active_config || config->frequency != active_frequency ||
        config->operation != active_operation) {
        active_config = config;
        active_frequency = config->frequency;
        active_operation = config->operation;
        spi_write(SPI_CR1, 0);
        uint32_t cr0 = (spi(SPI_CR0) & 0xFF00u) | (bits - 1u) |
                       ((config->operation & RTOS_SPI_MODE_CPOL) != 0 ? SPI_CR0_SPO : 0u) |
                       ((config->operation & RTOS_SPI_MODE_CPHA) != 0 ? SPI_CR0_SPH : 0u);
        spi_write(SPI_CR0, cr0);
        set_clock(config->frequency);
        spi_write(SPI_CR1, SPI_CR1_SSE);
    }
    while ((spi(SPI_SR) & SPI_SR_RNE) != 0) {
        (void)spi(SPI_DR); // nothing of an earlier transfer is left to read
    }
    job.tx = tx != nullptr ? static_cast<const uint8_t *>(tx->buf) : nullptr;
    job.tx_len = tx != nullptr ? tx->len : 0;
    job.rx = rx != nullptr ? static_cast<uint8_t *>(rx->buf) : nullptr;
    job.rx_len = rx != nullptr ? rx->len : 0;
    job.len = job.tx_len > job.rx_len ? job.tx_len : job.rx_len;
    job.sent = 0;
    job.received = 0;
    job.signal = signal;
    job.busy = true;
    rtos_poll_signal_reset(signal);
    if (pump()) {
        finish();
    } else {
        // The transmit interrupt asks for more while the FIFO is half empty; the receive
        // interrupts take what came back.
        spi_write(SPI_IMSC, SPI_INT_TX | SPI_INT_RX | SPI_INT_RT);
    }
    rtos_irq_unlock(key);
    return 0;
}

extern "C" void isr_spi0(void) {
    spi_write(SPI_ICR, SPI_INT_RT | SPI_INT_ROR);
    if (!job.busy) {
        spi_write(SPI_IMSC, 0);
        return;
    }
    if (pump()) {
        finish();
    } else if (job.sent == job.len) {
        // Everything is sent: only the last bytes back are awaited, by the receive level or its
        // time-out; the transmit level (always true now) only for the last few byte times.
        bool few = job.len - job.received < SPI_FIFO_DEPTH / 2;
        spi_write(SPI_IMSC, SPI_INT_RX | SPI_INT_RT | (few ? SPI_INT_TX : 0u));
    }
}
