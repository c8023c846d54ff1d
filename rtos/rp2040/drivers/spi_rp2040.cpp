// The board's SPI controller "spi0" (the chip's SPI0 on GP18 SCK, GP19 MOSI, GP20 MISO), a PL022
// in its Motorola frame format. A transfer starts and returns: the controller's interrupt keeps
// its FIFO fed and emptied, at most one FIFO's worth in flight so nothing received is lost, and
// raises the caller's poll signal at the end. Chip selects are plain GPIO pins of the caller.

#include "rtos/rp2040/drivers/chip_regs.h"
#include "rtos/rp2040/drivers/drivers.h"
#include "rtos/rp2040/kernel.h"

using namespace chip;

namespace {

constexpr unsigned SCK_PIN = 18, MOSI_PIN = 19, MISO_PIN = 20;
constexpr uint32_t FIFO_DEPTH = 8;

struct spi_job {
    const uint8_t *tx;
    size_t tx_len;
    uint8_t *rx;
    size_t rx_len;
    size_t len, sent, received;
    rtos_poll_signal_t signal;
    bool busy;
};

bool started;
spi_job job; // shared with the interrupt: changed only under the irq lock or in it
const rtos_spi_config *active_config;
uint32_t active_frequency;
uint16_t active_operation;

uint32_t spi(uintptr_t offset) {
    return reg(SPI0 + offset);
}
void spi_write(uintptr_t offset, uint32_t value) {
    reg(SPI0 + offset) = value;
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
    while (job.sent < job.len && job.sent - job.received < FIFO_DEPTH &&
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
    if (started) {
        return;
    }
    started = true;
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
    rp_pin_function(SCK_PIN, FUNC_SPI, false);
    rp_pin_function(MOSI_PIN, FUNC_SPI, false);
    rp_pin_function(MISO_PIN, FUNC_SPI, false);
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
        bool few = job.len - job.received < FIFO_DEPTH / 2;
        spi_write(SPI_IMSC, SPI_INT_RX | SPI_INT_RT | (few ? SPI_INT_TX : 0u));
    }
}
