// The GPIO port "gpio0" on the chip's 30 user pins: SIO for levels and output enables, IO_BANK0
// for the function select and the edge interrupts, PADS_BANK0 for pulls and input enables.
// Open drain is made the usual way: the latch stays low and the output enable does the driving.
// The drivers' common start-up lives here too.

#include "rtos/rp2040/rp2040_regs.h"
#include "rtos/rp2040/drivers/drivers.h"
#include "rtos/rp2040/kernel.h"

namespace {

constexpr unsigned PINS = 30;
constexpr uint32_t ALL_PINS = (1u << PINS) - 1;

struct gpio_state {
    bool started;
    uint32_t open_drain; // pins driven by their output enable
    uint32_t od_latch;   // the latch those pins would have
    uint32_t active_low;
    rtos_gpio_callback *callbacks;
};
gpio_state gpio;

bool valid(rtos_device_t port, uint8_t pin) {
    return port == &rtos_device_gpio0 && pin < PINS;
}

} // namespace

void rp_gpio_init(void) {
    if (gpio.started) {
        return;
    }
    gpio.started = true;
    if (!rp_blocks_running(RESET_IO_BANK0 | RESET_PADS_BANK0)) {
        rp_unreset(RESET_IO_BANK0 | RESET_PADS_BANK0);
    }
    rp_irq_clear_pending(IRQ_IO_BANK0);
    rp_irq_enable(IRQ_IO_BANK0);
}

void rp_drivers_init(void) {
    rp_gpio_init();
    rp_uart_init();
    rp_usb_init();
}

void rp_pin_function(unsigned pin, uint32_t func, bool pull_up) {
    if ((RP_REG(io_bank0_ctrl(pin)) & 0x1F) == func) {
        return;
    }
    RP_REG(pad(pin)) = PAD_IE | PAD_SCHMITT | PAD_DRIVE_4MA | (pull_up ? PAD_PUE : 0u);
    RP_REG(io_bank0_ctrl(pin)) = func;
}

int rtos_gpio_pin_configure(rtos_device_t port, uint8_t pin, rtos_gpio_flags_t flags) {
    if (!valid(port, pin)) {
        return -RTOS_EINVAL;
    }
    rtos_gpio_setup setup;
    if (int err = rtos_gpio_decode_flags(flags, &setup); err != 0) {
        return err;
    }
    bool output = setup.output, pull_up = setup.pull_up, pull_down = setup.pull_down;
    bool open_drain = setup.open_drain;
    rp_gpio_init();
    uint32_t bit = 1u << pin;
    uint32_t key = rtos_irq_lock();
    // The pad first, so the pin never drives with the old pulls or floats without the new.
    RP_REG(pad(pin)) = PAD_IE | PAD_SCHMITT | PAD_DRIVE_4MA | (pull_up ? PAD_PUE : 0u) |
                       (pull_down ? PAD_PDE : 0u) | (output ? 0u : PAD_OD);
    bool was_od = (gpio.open_drain & bit) != 0;
    if (open_drain && output) {
        if (!was_od) {
            // The level last written becomes the open-drain latch.
            gpio.od_latch = (gpio.od_latch & ~bit) | (RP_REG(SIO_GPIO_OUT) & bit);
        }
        gpio.open_drain |= bit;
        RP_REG(SIO_GPIO_OUT_CLR) = bit;
        RP_REG((gpio.od_latch & bit) != 0 ? SIO_GPIO_OE_CLR : SIO_GPIO_OE_SET) = bit;
    } else {
        if (was_od) {
            RP_REG((gpio.od_latch & bit) != 0 ? SIO_GPIO_OUT_SET : SIO_GPIO_OUT_CLR) = bit;
        }
        gpio.open_drain &= ~bit;
        RP_REG(output ? SIO_GPIO_OE_SET : SIO_GPIO_OE_CLR) = bit;
    }
    RP_REG(io_bank0_ctrl(pin)) = GPIO_FUNC_SIO;
    rtos_irq_unlock(key);
    return 0;
}

uint32_t rtos_gpio_get_active_low(rtos_device_t port) {
    (void)port;
    return gpio.active_low;
}

void rtos_gpio_set_active_low(rtos_device_t port, uint32_t mask) {
    (void)port;
    gpio.active_low = mask;
}

int rtos_gpio_port_get_raw(rtos_device_t port, uint32_t *value) {
    if (port != &rtos_device_gpio0) {
        return -RTOS_EINVAL;
    }
    *value = RP_REG(SIO_GPIO_IN) & ALL_PINS;
    return 0;
}

int rtos_gpio_pin_get_raw(rtos_device_t port, uint8_t pin) {
    if (!valid(port, pin)) {
        return -RTOS_EINVAL;
    }
    return int((RP_REG(SIO_GPIO_IN) >> pin) & 1u);
}

int rtos_gpio_port_set_bits_raw(rtos_device_t port, uint32_t pins) {
    if (port != &rtos_device_gpio0) {
        return -RTOS_EINVAL;
    }
    pins &= ALL_PINS;
    uint32_t key = rtos_irq_lock();
    uint32_t od = pins & gpio.open_drain;
    gpio.od_latch |= od;
    RP_REG(SIO_GPIO_OE_CLR) = od; // released: the pull or the far end sets the level
    RP_REG(SIO_GPIO_OUT_SET) = pins & ~od;
    rtos_irq_unlock(key);
    return 0;
}

int rtos_gpio_port_clear_bits_raw(rtos_device_t port, uint32_t pins) {
    if (port != &rtos_device_gpio0) {
        return -RTOS_EINVAL;
    }
    pins &= ALL_PINS;
    uint32_t key = rtos_irq_lock();
    uint32_t od = pins & gpio.open_drain;
    gpio.od_latch &= ~od;
    RP_REG(SIO_GPIO_OE_SET) = od;
    RP_REG(SIO_GPIO_OUT_CLR) = pins & ~od;
    rtos_irq_unlock(key);
    return 0;
}

int rtos_gpio_add_callback(rtos_device_t port, rtos_gpio_callback *cb) {
    if (port != &rtos_device_gpio0 || cb == nullptr) {
        return -RTOS_EINVAL;
    }
    rtos_gpio_callback_list_add(&gpio.callbacks, cb);
    return 0;
}

int rtos_gpio_remove_callback(rtos_device_t port, rtos_gpio_callback *cb) {
    if (port != &rtos_device_gpio0) {
        return -RTOS_EINVAL;
    }
    return rtos_gpio_callback_list_remove(&gpio.callbacks, cb);
}

int rtos_gpio_pin_interrupt_configure(rtos_device_t port, uint8_t pin, rtos_gpio_int_mode mode) {
    if (!valid(port, pin) || mode > RTOS_GPIO_INT_EDGE_BOTH) {
        return -RTOS_EINVAL;
    }
    rp_gpio_init();
    uintptr_t offset = 4 * (pin / 8);
    unsigned shift = 4 * (pin % 8);
    uint32_t edges = (IO_EDGE_LOW | IO_EDGE_HIGH) << shift;
    uint32_t want = ((mode & RTOS_GPIO_INT_EDGE_RISING) != 0 ? IO_EDGE_HIGH : 0u) |
                    ((mode & RTOS_GPIO_INT_EDGE_FALLING) != 0 ? IO_EDGE_LOW : 0u);
    uint32_t key = rtos_irq_lock();
    rp_clr_bits(IO_PROC0_INTE0 + offset, edges);
    RP_REG(IO_INTR0 + offset) = edges; // an edge latched before now is not news
    rp_set_bits(IO_PROC0_INTE0 + offset, want << shift);
    rtos_irq_unlock(key);
    return 0;
}

// Pin changes: the latched edges of every pin, cleared, then the callbacks of those pins.
extern "C" void isr_io_bank0(void) {
    uint32_t fired = 0;
    for (unsigned r = 0; r < 4; r++) {
        uint32_t status = RP_REG(IO_PROC0_INTS0 + 4 * r);
        if (status == 0) {
            continue;
        }
        RP_REG(IO_INTR0 + 4 * r) = status & 0xCCCCCCCCu;
        for (unsigned k = 0; k < 8; k++) {
            if (((status >> (4 * k)) & (IO_EDGE_LOW | IO_EDGE_HIGH)) != 0) {
                fired |= 1u << (8 * r + k);
            }
        }
    }
    for (rtos_gpio_callback *cb = gpio.callbacks; cb != nullptr;) {
        rtos_gpio_callback *next = cb->next; // a handler may remove itself
        if ((cb->pin_mask & fired) != 0) {
            cb->handler(&rtos_device_gpio0, cb, cb->pin_mask & fired);
        }
        cb = next;
    }
}
