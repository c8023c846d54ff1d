#pragma once
// The device services the port relies on: the board's GPIO port, I2C controller, SPI controller
// and UART, reached through device handles found by name. The host board implements them over
// simulated parts (rtos/posix/); nothing here allocates from the interpreter heap.

#include <cstddef>
#include <cstdint>

#include "rtos/rtos.h"

// Errors are negative errno values (RTOS_E*), as the RTOS's drivers return them.
enum : int {
    RTOS_EIO = 5,
    RTOS_EBUSY = 16,
    RTOS_ENODEV = 19,
    RTOS_EINVAL = 22,
    RTOS_ENOSYS = 88,
    RTOS_ENOTSUP = 134,
};

// ---- Devices ----------------------------------------------------------------------------------

struct rtos_device;
typedef const rtos_device *rtos_device_t;

// The board's device tree: its GPIO port, I2C and SPI controllers and UART.
extern const rtos_device rtos_device_gpio0;
extern const rtos_device rtos_device_i2c1;
extern const rtos_device rtos_device_spi0;
extern const rtos_device rtos_device_uart0;

// The device the device tree names `name` ("gpio0", "i2c1", "spi0", "uart0"); null when there is
// none.
rtos_device_t rtos_device_get(const char *name);
// True when the device's driver has finished its start-up.
bool rtos_device_is_ready(rtos_device_t dev);

// ---- GPIO -------------------------------------------------------------------------------------

typedef uint32_t rtos_gpio_flags_t;
constexpr rtos_gpio_flags_t RTOS_GPIO_SINGLE_ENDED = 0x2;
constexpr rtos_gpio_flags_t RTOS_GPIO_OPEN_DRAIN = 0x4;
constexpr rtos_gpio_flags_t RTOS_GPIO_PULL_UP = 0x10;
constexpr rtos_gpio_flags_t RTOS_GPIO_PULL_DOWN = 0x20;
constexpr rtos_gpio_flags_t RTOS_GPIO_INPUT = 0x10000;
constexpr rtos_gpio_flags_t RTOS_GPIO_OUTPUT = 0x20000;

// The pin setup `flags` ask for, as both GPIO drivers apply it. Returns 0, -RTOS_EINVAL for pulls
// both ways, or -RTOS_ENOTSUP for open-source drive or input and output at once (no such modes).
struct rtos_gpio_setup {
    bool output, pull_up, pull_down, open_drain;
};
inline int rtos_gpio_decode_flags(rtos_gpio_flags_t flags, rtos_gpio_setup *setup) {
    bool input = (flags & RTOS_GPIO_INPUT) != 0, output = (flags & RTOS_GPIO_OUTPUT) != 0;
    bool pull_up = (flags & RTOS_GPIO_PULL_UP) != 0, pull_down = (flags & RTOS_GPIO_PULL_DOWN) != 0;
    bool open_drain = (flags & (RTOS_GPIO_SINGLE_ENDED | RTOS_GPIO_OPEN_DRAIN)) ==
                      (RTOS_GPIO_SINGLE_ENDED | RTOS_GPIO_OPEN_DRAIN);
    if (pull_up && pull_down) {
        return -RTOS_EINVAL;
    }
    if (((flags & RTOS_GPIO_SINGLE_ENDED) != 0 && !open_drain) || (input && output)) {
        return -RTOS_ENOTSUP;
    }
    *setup = {output, pull_up, pull_down, open_drain};
    return 0;
}

// Pin-change interrupt modes.
enum rtos_gpio_int_mode : uint8_t {
    RTOS_GPIO_INT_DISABLE = 0,
    RTOS_GPIO_INT_EDGE_RISING = 1,
    RTOS_GPIO_INT_EDGE_FALLING = 2,
    RTOS_GPIO_INT_EDGE_BOTH = 3,
};

// Configures `pin` of the port: input or output, pulls, open drain. An output starts at the
// level last written to its output latch, so writing the level first avoids a glitch.
int rtos_gpio_pin_configure(rtos_device_t port, uint8_t pin, rtos_gpio_flags_t flags);
// The port's pins that are active-low; every raw operation ignores it, callers apply it.
uint32_t rtos_gpio_get_active_low(rtos_device_t port);
void rtos_gpio_set_active_low(rtos_device_t port, uint32_t mask);
// The input levels of all pins of the port, bit n for pin n.
int rtos_gpio_port_get_raw(rtos_device_t port, uint32_t *value);
// Sets or clears bits of the port's output latch.
int rtos_gpio_port_set_bits_raw(rtos_device_t port, uint32_t pins);
int rtos_gpio_port_clear_bits_raw(rtos_device_t port, uint32_t pins);
// One pin's input level (0 or 1) or a negative errno.
int rtos_gpio_pin_get_raw(rtos_device_t port, uint8_t pin);

// A pin-change callback: `handler` runs in interrupt context with the pins of `pin_mask` that
// changed. The record belongs to the caller and stays linked until removed.
struct rtos_gpio_callback;
typedef void (*rtos_gpio_callback_handler_t)(rtos_device_t port, rtos_gpio_callback *cb,
                                             uint32_t pins);
struct rtos_gpio_callback {
    rtos_gpio_callback *next;
    rtos_gpio_callback_handler_t handler;
    uint32_t pin_mask;
};
int rtos_gpio_add_callback(rtos_device_t port, rtos_gpio_callback *cb);
int rtos_gpio_remove_callback(rtos_device_t port, rtos_gpio_callback *cb);

// For the GPIO drivers: add `cb` at the end of a port's callback list (once; handlers run in the
// order they were added) or take it out, with interrupts held off since handlers walk the list.
// Removing a callback that is not there gives -RTOS_EINVAL.
void rtos_gpio_callback_list_add(rtos_gpio_callback **list, rtos_gpio_callback *cb);
int rtos_gpio_callback_list_remove(rtos_gpio_callback **list, rtos_gpio_callback *cb);
int rtos_gpio_pin_interrupt_configure(rtos_device_t port, uint8_t pin, rtos_gpio_int_mode mode);

// ---- I2C --------------------------------------------------------------------------------------

enum : uint8_t {
    RTOS_I2C_MSG_WRITE = 0x0,
    RTOS_I2C_MSG_READ = 0x1,
    RTOS_I2C_MSG_STOP = 0x2,    // stop condition after this message
    RTOS_I2C_MSG_RESTART = 0x4, // repeated start before this message
};
struct rtos_i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};
// Runs `count` messages with the 7-bit `address`: 0, -RTOS_EIO when the target does not
// acknowledge, another negative errno for a bus fault.
int rtos_i2c_transfer(rtos_device_t bus, rtos_i2c_msg *msgs, uint8_t count, uint16_t address);

// ---- SPI --------------------------------------------------------------------------------------

// Operation word: word size in bits << 5, plus the clock mode bits.
constexpr uint16_t RTOS_SPI_MODE_CPOL = 0x2;
constexpr uint16_t RTOS_SPI_MODE_CPHA = 0x4;
constexpr uint16_t rtos_spi_word_set(uint16_t bits) {
    return uint16_t(bits << 5);
}
// A configuration record; the driver reconfigures the controller when given a different record.
struct rtos_spi_config {
    uint32_t frequency;
    uint16_t operation;
};
struct rtos_spi_buf {
    void *buf; // null: send zeros / discard what arrives
    size_t len;
};

// A completion signal raised by an asynchronous operation, with its result.
struct rtos_poll_signal;
typedef rtos_poll_signal *rtos_poll_signal_t;
rtos_poll_signal_t rtos_poll_signal_create(void);
void rtos_poll_signal_reset(rtos_poll_signal_t signal);
// Whether the signal was raised and, when it was, the operation's result.
void rtos_poll_signal_check(rtos_poll_signal_t signal, bool *signaled, int *result);

// Starts a full-duplex transfer of max(tx, rx) bytes and returns; `signal` is raised with the
// result when it has finished. Both buffers must stay valid until then. A negative errno when
// it cannot start.
int rtos_spi_transceive_async(rtos_device_t bus, const rtos_spi_config *config,
                              const rtos_spi_buf *tx, const rtos_spi_buf *rx,
                              rtos_poll_signal_t signal);

// ---- UART -------------------------------------------------------------------------------------

// The UART's interrupt handler; runs in interrupt context whenever the receiver has data.
typedef void (*rtos_uart_irq_callback_t)(rtos_device_t uart, void *user_data);
// -RTOS_ENOSYS when the driver has no interrupt support.
int rtos_uart_irq_callback_set(rtos_device_t uart, rtos_uart_irq_callback_t cb, void *user_data);
void rtos_uart_irq_rx_enable(rtos_device_t uart);
// Called first in the handler: latches the controller's interrupt state.
int rtos_uart_irq_update(rtos_device_t uart);
// True while the receive FIFO holds data.
bool rtos_uart_irq_rx_ready(rtos_device_t uart);
// Takes up to `size` bytes from the receive FIFO; returns the count.
int rtos_uart_fifo_read(rtos_device_t uart, uint8_t *data, int size);
// Sends one byte, waiting while the transmitter is full.
void rtos_uart_poll_out(rtos_device_t uart, uint8_t byte);
