// The board's UART "uart0" (the chip's UART0 on GP0 TX / GP1 RX, 115200 baud 8N1), which the
// layer's printk also writes to. Received bytes raise the interrupt (FIFO at its level, or the
// receive time-out for the last few) whose handler is the caller's callback.

#include "rtos/rp2040/rp2040_regs.h"
#include "rtos/rp2040/drivers/drivers.h"
#include "rtos/rp2040/kernel.h"

namespace {

constexpr unsigned TX_PIN = 0, RX_PIN = 1;
constexpr uint32_t BAUD = 115200;

bool started;
rtos_uart_irq_callback_t callback;
void *callback_data;

uint32_t uart(uintptr_t offset) {
    return RP_REG(UART0_BASE + offset);
}
void uart_write(uintptr_t offset, uint32_t value) {
    RP_REG(UART0_BASE + offset) = value;
}

bool valid(rtos_device_t dev) {
    return dev == &rtos_device_uart0;
}

} // namespace

void rp_uart_init(void) {
    if (started) {
        return;
    }
    started = true;
    if ((uart(UART_CR) & UART_CR_EN) == 0 || !rp_blocks_running(RESET_UART0)) {
        // Nobody set it up yet (printk does the same when it starts first).
        rp_unreset(RESET_UART0);
        uint32_t div = 8 * CLK_PERI_HZ / BAUD; // 64ths of the baud divisor, rounded
        uint32_t ibrd = div >> 7, fbrd = ((div & 0x7F) + 1) / 2;
        uart_write(UART_IBRD, ibrd);
        uart_write(UART_FBRD, fbrd);
        uart_write(UART_LCR_H, UART_LCR_WLEN8 | UART_LCR_FEN);
        uart_write(UART_CR, UART_CR_EN | UART_CR_TXE | UART_CR_RXE);
    }
    rp_pin_function(TX_PIN, GPIO_FUNC_UART, false);
    rp_pin_function(RX_PIN, GPIO_FUNC_UART, true);
    rp_irq_clear_pending(IRQ_UART0);
    rp_irq_enable(IRQ_UART0);
}

int rtos_uart_irq_callback_set(rtos_device_t dev, rtos_uart_irq_callback_t cb, void *user_data) {
    if (!valid(dev)) {
        return -RTOS_ENOSYS;
    }
    rp_uart_init();
    uint32_t key = rtos_irq_lock();
    callback = cb;
    callback_data = user_data;
    rtos_irq_unlock(key);
    return 0;
}

void rtos_uart_irq_rx_enable(rtos_device_t dev) {
    if (valid(dev)) {
        rp_uart_init();
        rp_set_bits(UART0_BASE + UART_IMSC, UART_INT_RX | UART_INT_RT);
    }
}

int rtos_uart_irq_update(rtos_device_t dev) {
    return valid(dev) ? 1 : 0;
}

bool rtos_uart_irq_rx_ready(rtos_device_t dev) {
    return valid(dev) && (uart(UART_FR) & UART_FR_RXFE) == 0;
}

int rtos_uart_fifo_read(rtos_device_t dev, uint8_t *data, int size) {
    if (!valid(dev)) {
        return 0;
    }
    int n = 0;
    while (n < size && (uart(UART_FR) & UART_FR_RXFE) == 0) {
        data[n++] = uint8_t(uart(UART_DR));
    }
    return n;
}

void rtos_uart_poll_out(rtos_device_t dev, uint8_t byte) {
    if (!valid(dev)) {
        return;
    }
    rp_uart_init();
    while ((uart(UART_FR) & UART_FR_TXFF) != 0) {
    }
    uart_write(UART_DR, byte);
}

extern "C" void isr_uart0(void) {
    rtos_uart_irq_callback_t cb = callback;
    if (cb != nullptr) {
        cb(&rtos_device_uart0, callback_data);
    }
    if ((uart(UART_FR) & UART_FR_RXFE) == 0 && cb == nullptr) {
        // Nobody takes the bytes: mask the receiver so the line does not keep interrupting.
        rp_clr_bits(UART0_BASE + UART_IMSC, UART_INT_RX | UART_INT_RT);
    }
    uart_write(UART_ICR, UART_INT_RT);
}
