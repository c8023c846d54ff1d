#pragma once
// The host board's devices as its simulated parts and control socket see them: the pins' outside
// levels, the buses' attachment points and the UART's receive side. Host-only.

#include <cstddef>
#include <cstdint>

constexpr int HOST_GPIO_PINS = 30;

// ---- Pins -------------------------------------------------------------------------------------

// What the outside drives onto a pin: nothing (the pin's own driver and pulls decide), low or
// high.
enum host_pin_drive : int8_t { HOST_PIN_FLOAT = -1, HOST_PIN_LOW = 0, HOST_PIN_HIGH = 1 };

// Drives `pin` from outside (a held button, an encoder); pin-change interrupts run in interrupt
// context on the calling thread. Callable from any thread but the board's interrupt handlers.
void host_gpio_drive(int pin, host_pin_drive drive);
// The level the pin has now (0 or 1).
int host_gpio_level(int pin);
// The pin number of "P_00".."P_29"; -1 for anything else.
int host_gpio_pin_from_name(const char *name);

// Called (outside the GPIO lock, on the thread that caused it) whenever `pin` changes level.
typedef void (*host_pin_watch_fn)(void *context, int pin, int level);
void host_gpio_watch(int pin, host_pin_watch_fn fn, void *context);

// ---- I2C (the controller "i2c1") --------------------------------------------------------------

// A target on the bus, byte by byte as the wire carries it: `start` after the address byte
// (true: acknowledged), `write` per byte written (true: acknowledged), `read` per byte read,
// `stop` at the stop condition. A repeated start is a new `start` without `stop`.
struct host_i2c_target {
    void *self;
    bool (*start)(void *self, bool read);
    bool (*write)(void *self, uint8_t byte);
    uint8_t (*read)(void *self);
    void (*stop)(void *self);
};
// False when `address` is already taken.
bool host_i2c_attach(uint16_t address, const host_i2c_target &target);

// ---- SPI (the controller "spi0") --------------------------------------------------------------

// A device on the bus: `exchange` gives the byte it shifts out for each byte shifted in while it
// is selected; `select` (may be null) reports its chip-select line going active or inactive.
// `cs_pin` -1: always selected.
struct host_spi_device {
    void *self;
    int cs_pin;
    uint8_t (*exchange)(void *self, uint8_t mosi);
    void (*select)(void *self, bool selected);
};
void host_spi_attach(const host_spi_device &device);

// ---- UART ("uart0") ---------------------------------------------------------------------------

// The far end of the board's UART: `transmit` gets every byte the board sends.
struct host_uart_end {
    void *self;
    void (*transmit)(void *self, uint8_t byte);
};
// False when the UART already has a far end.
bool host_uart_attach(const host_uart_end &end);
// Bytes arriving at the board's receiver, in order; never blocks.
void host_uart_receive(const uint8_t *data, size_t len);

// ---- Set-up -----------------------------------------------------------------------------------

// Reads the board description file and wires its parts; false after printing one line
// "kelpie: FILE:LINE: problem".
bool host_devices_load(const char *path);
// Opens the control socket at `path` and serves it on its own thread; false after printing a
// one-line error.
bool host_control_start(const char *path);
// Removes the control socket's file.
void host_control_stop(void);
